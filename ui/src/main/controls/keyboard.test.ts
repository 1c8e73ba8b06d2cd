import { describe, expect, it } from "vitest";
import { segmentStep, trappedFocus, wrapIndex } from "./keyboard";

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
