import { describe, expect, it } from "vitest";
import { bindingKeycaps, dictatingStatus, formatBindingLabel, keyLabel, keyNameFromEvent, stripKeySide } from "./hotkeys";

describe("keyNameFromEvent", () => {
  it.each([
    // From the physical key.
    [{ code: "KeyA", key: "a" }, "windows", "a"],
    [{ code: "Digit7", key: "7" }, "windows", "7"],
    [{ code: "Numpad7", key: "7" }, "windows", "numpad 7"],
    [{ code: "F13", key: "F13" }, "windows", "f13"],
    [{ code: "IntlBackslash", key: "<" }, "windows", "intlbackslash"],
    [{ code: "BracketRight", key: "+" }, "windows", "]"],
    [{ code: "NumpadMultiply", key: "*" }, "linux", "numpad *"],
    [{ code: "PageDown", key: "PageDown" }, "windows", "page down"],
    [{ code: "Escape", key: "Escape" }, "windows", "esc"],
    [{ code: "ControlRight", key: "Control" }, "macos", "ctrl"],
    [{ code: "AltLeft", key: "Alt" }, "macos", "option"],
    [{ code: "AltLeft", key: "Alt" }, "windows", "alt"],
    [{ code: "MetaLeft", key: "Meta" }, "windows", "super"],
    [{ code: "OSRight", key: "OS" }, "macos", "command"],
    // From the key's value when the system gave no physical key.
    [{ code: "", key: "Meta" }, "windows", "win"],
    [{ key: "Meta" }, "macos", "command"],
    [{ key: "OS" }, "linux", "super"],
    [{ key: "Alt" }, "macos", "option"],
    [{ key: " " }, "windows", "space"],
    [{ key: "ArrowLeft" }, "windows", "left"],
    [{ key: "Dead" }, "windows", "dead"],
    // Neither.
    [{ keyCode: 229 }, "windows", "unknown-229"],
    [{ which: 93 }, "windows", "unknown-93"],
    [{}, "windows", "unknown-0"],
  ])("%j on %s gives %s", (event, platform, name) => {
    expect(keyNameFromEvent(event, platform)).toBe(name);
  });

  it("an unknown platform names the Meta key as Linux does", () => {
    expect(keyNameFromEvent({ key: "Meta" })).toBe("super");
  });
});

describe("labels", () => {
  it.each([
    ["left shift", "shift"],
    ["right ctrl", "ctrl"],
    ["left", "left"],
    ["left arrow key", "left arrow key"],
    ["shift", "shift"],
  ])("stripKeySide(%s) is %s", (name, stripped) => {
    expect(stripKeySide(name)).toBe(stripped);
  });

  it.each([
    ["page up", "Page Up"],
    ["f13", "F13"],
    ["a", "A"],
    ["]", "]"],
    ["fn", "fn"],
    ["  super ", "Super"],
    ["shift_left", "Left Shift"],
    ["ctrl_right", "Right Ctrl"],
    ["", ""],
  ])("keyLabel(%j) is %j", (name, label) => {
    expect(keyLabel(name)).toBe(label);
  });

  it.each([
    ["ctrl+shift+space", "Ctrl + Shift + Space", ["Ctrl", "Shift", "Space"]],
    ["ctrl+shift+]", "Ctrl + Shift + ]", ["Ctrl", "Shift", "]"]],
    ["shift_left+a", "Left Shift + A", ["Left Shift", "A"]],
    ["meta+escape", "Meta + Escape", ["Win", "Esc"]],
    ["super+f9", "Super + F9", ["Win", "F9"]],
    ["command+Cmd+control", "Command + Cmd + Control", ["Cmd", "Cmd", "Ctrl"]],
    ["ctrl++", "Ctrl +  + ", ["Ctrl", "+"]],
    ["ctrl+ + +a", "Ctrl +  +  + A", ["Ctrl", "+", "A"]],
    ["", "", []],
  ])("%j is labelled %j and drawn as %j", (binding, label, caps) => {
    expect(formatBindingLabel(binding)).toBe(label);
    expect(bindingKeycaps(binding)).toEqual(caps);
  });
});

describe("dictatingStatus", () => {
  const loading = { tone: "busy", labelKey: "shell.status.loading" } as const;
  it.each([
    [true, loading, { tone: "listening", labelKey: "overlay.status.listening" }],
    [false, loading, loading],
    [true, null, { tone: "listening", labelKey: "overlay.status.listening" }],
    [false, null, null],
  ])("dictating %s over %j shows %j", (dictating, status, shown) => {
    expect(dictatingStatus(dictating, status)).toEqual(shown);
  });
});
