import { describe, expect, it } from "vitest";
import { listKey, openingIndex, segmentStep, trappedFocus, typeAheadAfter, typeAheadMatch, TYPE_AHEAD_PAUSE_MS, wrapIndex } from "./keyboard";

describe("segmented control keys", () => {
  it.each([
    ["ArrowRight", false, 1],
    ["ArrowDown", false, 1],
    ["ArrowLeft", false, -1],
    ["ArrowUp", false, -1],
    ["ArrowRight", true, -1],
    ["ArrowLeft", true, 1],
    ["ArrowDown", true, 1],
    ["Enter", false, 0],
    ["Home", true, 0],
  ] as const)("%s (right to left: %s) moves %d", (key, rtl, step) => {
    expect(segmentStep(key, rtl)).toBe(step);
  });

  it.each([
    [1, 1, 2, 0],
    [0, -1, 2, 1],
    [0, 1, 3, 1],
    [2, -1, 3, 1],
  ])("from %d by %d among %d lands on %d", (index, step, count, landed) => {
    expect(wrapIndex(index, step, count)).toBe(landed);
  });
});

describe("dialog focus trap", () => {
  const dialog = "dialog";
  const items = ["close", "field", "ok"];
  it.each([
    [[], dialog, false, "keep"],
    [[], dialog, true, "keep"],
    [items, dialog, false, "close"],
    [items, dialog, true, "ok"],
    [items, "ok", false, "close"],
    [items, "close", true, "ok"],
    [items, "close", false, undefined],
    [items, "field", true, undefined],
    [items, null, false, "close"],
  ])("among %j from %s (backwards: %s) goes to %s", (focusable, current, backwards, target) => {
    expect(trappedFocus(focusable, current, backwards)).toBe(target);
  });
});

describe("dropdown keys", () => {
  // Microphones as a dropdown lists them: one unplugged, so never chosen.
  const mics = [
    { label: "Default" },
    { label: "Built-in" },
    { label: "Broken", disabled: true },
    { label: "Boom arm" },
    { label: "USB headset" },
  ];
  const closed = { open: false, active: -1 };
  const at = (active: number) => ({ open: true, active });

  it.each([
    ["ArrowDown", closed, 1, at(1)],
    ["ArrowUp", closed, 1, at(1)],
    ["Enter", closed, 3, at(3)],
    [" ", closed, -1, at(0)],
    ["Home", closed, 3, at(0)],
    ["End", closed, 0, at(4)],
    ["ArrowDown", at(1), 1, at(3)],
    ["ArrowDown", at(4), 1, at(4)],
    ["ArrowUp", at(3), 1, at(1)],
    ["ArrowUp", at(0), 1, at(0)],
    ["Home", at(3), 1, at(0)],
    ["End", at(1), 1, at(4)],
  ] as const)("%s from %j (chosen %d) leaves %j", (key, state, selected, after) => {
    const outcome = listKey({ key }, state, mics, selected);
    expect(outcome).toEqual({ state: after, handled: true });
  });

  it.each([
    ["Enter", 3, { choose: 3, handled: true }],
    [" ", 0, { choose: 0, handled: true }],
    ["Tab", 4, { choose: 4, handled: false }],
    ["Escape", 4, { handled: true }],
  ] as const)("%s on the open list at %d closes it", (key, active, result) => {
    const outcome = listKey({ key }, at(active), mics, 1);
    expect(outcome).toEqual({ state: { open: false, active }, ...result });
  });

  it("never chooses a disabled option, nor one off the list", () => {
    expect(listKey({ key: "Enter" }, at(2), mics, 1)).toEqual({ state: { open: false, active: 2 }, handled: true });
    expect(listKey({ key: "Enter" }, at(-1), [], -1)).toEqual({ state: { open: false, active: -1 }, handled: true });
    expect(openingIndex(mics, 2)).toBe(0);
    expect(openingIndex([{ label: "Gone", disabled: true }], 0)).toBe(-1);
  });

  it("leaves other keys and shortcuts to the browser", () => {
    for (const event of [{ key: "Tab" }, { key: "Escape" }, { key: "F5" }, { key: "a", ctrlKey: true }]) {
      const state = closed;
      expect(listKey(event, state, mics, 1, event.key.length === 1 ? "a" : "")).toEqual({ state, handled: false });
    }
    expect(listKey({ key: "PageDown" }, at(1), mics, 1)).toEqual({ state: at(1), handled: false });
  });

  it("Alt+Down opens the list without moving, Alt+Up chooses and closes", () => {
    expect(listKey({ key: "ArrowDown", altKey: true }, closed, mics, 3)).toEqual({ state: at(3), handled: true });
    expect(listKey({ key: "ArrowDown", altKey: true }, at(3), mics, 3)).toEqual({ state: at(3), handled: true });
    expect(listKey({ key: "ArrowUp", altKey: true }, at(4), mics, 3)).toEqual({ state: { open: false, active: 4 }, choose: 4, handled: true });
  });

  it.each([
    ["b", 0, 1],
    ["b", 1, 3],
    ["bb", 3, 1],
    ["bo", 1, 3],
    ["BOOM", 3, 3],
    ["boom ", 3, 3],
    ["u", 4, 4],
    ["x", 1, -1],
    ["br", 0, -1],
  ])("typing %j with %d marked leads to %d", (typed, active, found) => {
    expect(typeAheadMatch(mics, active, typed)).toBe(found);
  });

  it("opens on the option typed, keeps the mark when nothing matches, and takes Space within a word", () => {
    expect(listKey({ key: "u" }, closed, mics, 0, "u")).toEqual({ state: at(4), handled: true });
    expect(listKey({ key: "x" }, at(3), mics, 0, "x")).toEqual({ state: at(3), handled: true });
    expect(listKey({ key: " " }, at(3), mics, 0, "boom ")).toEqual({ state: at(3), handled: true });
  });

  it("starts a new word after a pause", () => {
    const first = typeAheadAfter({ text: "", at: -Infinity }, "b", 1000);
    const second = typeAheadAfter(first, "o", 1000 + TYPE_AHEAD_PAUSE_MS);
    expect(second).toEqual({ text: "bo", at: 1000 + TYPE_AHEAD_PAUSE_MS });
    expect(typeAheadAfter(second, "u", 1001 + 2 * TYPE_AHEAD_PAUSE_MS)).toEqual({ text: "u", at: 1001 + 2 * TYPE_AHEAD_PAUSE_MS });
  });
});
