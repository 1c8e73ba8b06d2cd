import { describe, expect, it } from "vitest";
import { capturedKeyName, EMPTY_CAPTURE, hookStep, offersReset, pressKey, releaseKey, type CaptureKeys, type HookState } from "./capture";

type Step = ["down" | "up", string];

/** Plays key codes through the capture; returns every binding it finished, in order. */
function play(steps: Step[]): string[] {
  let keys: CaptureKeys = EMPTY_CAPTURE;
  const finished: string[] = [];
  for (const [kind, code] of steps) {
    const name = capturedKeyName({ code }, "windows");
    if (kind === "down") {
      keys = pressKey(keys, name);
    } else {
      const released = releaseKey(keys, name);
      keys = released.keys;
      if (released.binding !== undefined) {
        finished.push(released.binding);
        keys = EMPTY_CAPTURE;
      }
    }
  }
  return finished;
}

describe("in-page key recording", () => {
  it.each<[string, Step[], string[]]>([
    ["modifiers first, in their own pressing order", [["down", "ShiftLeft"], ["down", "ControlLeft"], ["down", "KeyK"], ["up", "KeyK"], ["up", "ControlLeft"], ["up", "ShiftLeft"]], ["shift+ctrl+k"]],
    ["keys accumulate until all are released", [["down", "ControlLeft"], ["down", "KeyA"], ["up", "KeyA"], ["down", "KeyB"], ["up", "KeyB"], ["up", "ControlLeft"]], ["ctrl+a+b"]],
    ["the right Ctrl records as ctrl", [["down", "ControlRight"], ["down", "Space"], ["up", "Space"], ["up", "ControlRight"]], ["ctrl+space"]],
    ["a key pressed again (a repeat) is recorded once", [["down", "F13"], ["down", "F13"], ["up", "F13"]], ["f13"]],
    ["a non-modifier pressed before a modifier still goes after it", [["down", "KeyQ"], ["down", "AltLeft"], ["up", "KeyQ"], ["up", "AltLeft"]], ["alt+q"]],
    ["a release of a key never pressed finishes nothing", [["up", "KeyZ"]], []],
    ["nothing is finished while one key is still held", [["down", "ShiftLeft"], ["down", "KeyX"], ["up", "KeyX"]], []],
  ])("%s", (_name, steps, expected) => {
    expect(play(steps)).toEqual(expected);
  });

  it("takes the Windows key and the value-only names the way the hotkey back ends name them", () => {
    expect(capturedKeyName({ code: "MetaLeft" }, "windows")).toBe("super");
    expect(capturedKeyName({ key: "Meta" }, "windows")).toBe("win");
    expect(capturedKeyName({ key: "Control" }, "windows")).toBe("ctrl");
  });
});

describe("the panel's reset link", () => {
  it.each<[string, string, boolean]>([
    ["ctrl+space", "ctrl+space", false],
    ["ctrl+k", "ctrl+space", true],
    ["", "ctrl+space", true],
    ["ctrl+k", "", false],
  ])("current %j with default %j offers reset: %s", (current, fallback, offered) => {
    expect(offersReset(current, fallback)).toBe(offered);
  });
});

describe("native hook recording", () => {
  it("ends on the first key up after a key down with a hotkey, with the last hotkey reported", () => {
    let state: HookState = { last: "" };
    const lives: string[] = [];
    const events = [
      { is_key_down: false, hotkey_string: "" },
      { is_key_down: true, hotkey_string: "ctrl" },
      { is_key_down: true, hotkey_string: "" },
      { is_key_down: true, hotkey_string: "ctrl+f13" },
      { is_key_down: false, hotkey_string: "ctrl" },
    ];
    let binding: string | undefined;
    for (const event of events) {
      const step = hookStep(state, event);
      state = step.state;
      if (step.live !== undefined) lives.push(step.live);
      if (step.binding !== undefined) {
        binding = step.binding;
        break;
      }
    }
    expect(lives).toEqual(["ctrl", "ctrl+f13"]);
    expect(binding).toBe("ctrl+f13");
  });
});
