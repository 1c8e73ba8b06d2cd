import { describe, expect, it } from "vitest";
import {
  downloadSizeText,
  initialSetup,
  megabytesText,
  remainingSeconds,
  remainingText,
  setupPercent,
  smoothSpeed,
  speedText,
  withProgress,
  type SetupProgress,
} from "./setupProgress";

describe("remaining time", () => {
  it.each([
    [0, "1 s"],
    [0.4, "1 s"],
    [12.5, "13 s"],
    [59.6, "60 s"],
    [60, "1 min"],
    [89, "1 min"],
    [90, "2 min"],
    [3569, "59 min"],
    [3599, "1 h 00 min"],
    [3630, "1 h 01 min"],
    [7260, "2 h 01 min"],
  ])("%s s reads %s", (seconds, text) => {
    expect(remainingText(seconds)).toBe(text);
  });

  it.each([
    ["no speed yet", 0, 100, 0, null],
    ["a negative speed", 0, 100, -5, null],
    ["no size yet", 0, 0, 10, null],
    ["a part second rounds up", 0, 101, 10, 11],
    ["more arrived than expected", 120, 100, 10, 0],
  ])("%s", (_case, done, total, speed, seconds) => {
    expect(remainingSeconds(done, total, speed)).toBe(seconds);
  });
});

describe("sizes and speed", () => {
  it.each([
    [0, "700 MB"], // the model's own size stands in until the server says
    [731_357_568, "700 MB"],
    [20_000_000, "100 MB"],
    [149_999_999, "100 MB"],
    [150_000_000, "200 MB"],
    [1_260_000_000, "1300 MB"],
  ])("a download of %s bytes is titled %s", (total, text) => {
    expect(downloadSizeText(total)).toBe(text);
  });

  it("counts bytes in decimal megabytes and the speed to one decimal", () => {
    expect([megabytesText(0), megabytesText(499_999), megabytesText(1_500_000), megabytesText(731_357_568)]).toEqual([
      "0 MB",
      "0 MB",
      "2 MB",
      "731 MB",
    ]);
    expect([speedText(1_250_000), speedText(40_000)]).toEqual(["1.3", "0.0"]);
  });

  it.each([
    [50, 0, 0],
    [50, 200, 25],
    [300, 200, 100],
  ])("%s of %s bytes is %s %%", (done, total, percent) => {
    expect(setupPercent(done, total)).toBe(percent);
  });
});

describe("speed smoothing", () => {
  it.each([
    ["the first rate is taken whole", 0, 1000, 2, 500],
    ["later rates blend in a fifth", 1000, 2000, 1, 1200],
    ["a clock that did not move keeps it", 800, 1000, 0, 800],
    ["a count that went back keeps it", 800, -1000, 1, 800],
  ])("%s", (_case, previous, bytes, seconds, speed) => {
    expect(smoothSpeed(previous, bytes, seconds)).toBe(speed);
  });
});

describe("progress events", () => {
  const after = (state: SetupProgress, ...events: [number, number, number][]) =>
    events.reduce((current, [done, total, at]) => withProgress(current, done, total, at), state);

  it("measures from the second event and moves to checking once every byte arrived", () => {
    const first = after(initialSetup, [1_000_000, 4_000_000, 10_000]);
    expect(first).toMatchObject({ done: 1_000_000, total: 4_000_000, speed: 0, phase: "downloading" });
    const second = after(first, [3_000_000, 4_000_000, 12_000]);
    expect(second.speed).toBe(1_000_000);
    expect(after(second, [4_000_000, 4_000_000, 13_000]).phase).toBe("verifying");
  });

  it("never checks a download whose size is unknown", () => {
    expect(after(initialSetup, [500, 0, 1000], [900, 0, 2000]).phase).toBe("downloading");
  });

  it("keeps the speed when the count goes backwards, and measures on from there", () => {
    const state = after(initialSetup, [0, 10_000, 0], [4000, 10_000, 1000], [1000, 10_000, 2000]);
    expect(state.speed).toBe(4000);
    expect(after(state, [3000, 10_000, 3000]).speed).toBe(4000 * 0.8 + 2000 * 0.2);
  });

  it("leaves a later phase alone", () => {
    expect(after({ ...initialSetup, phase: "finishing" }, [10, 10, 0]).phase).toBe("finishing");
  });
});
