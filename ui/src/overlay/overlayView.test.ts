import { describe, expect, it } from "vitest";
import { formatElapsed } from "./elapsed";
import {
  barHeight,
  characterStart,
  finishHintKey,
  levelBars,
  micErrorInfo,
  overlayStatus,
  parsePhraseNotice,
  smoothLevels,
  windowLiveText,
} from "./overlayView";

describe("level meter", () => {
  it.each([
    ["live card", 3, 28, [3, 8, 12, 18, 23, 28]],
    ["compact card", 3, 16, [3, 6, 8, 11, 14, 16]],
  ])("bar heights on the %s follow the curve", (_card, min, max, heights) => {
    expect([0, 0.1, 0.25, 0.5, 0.75, 1].map((v) => barHeight(v, min, max))).toEqual(heights);
  });

  it.each([
    ["below the range", -0.5, 3],
    ["above the range", 4, 28],
    ["not a number", Number.NaN, 3],
    ["infinite", Number.POSITIVE_INFINITY, 3],
  ])("a value %s is held to the range", (_case, value, height) => {
    expect(barHeight(value, 3, 28)).toBe(height);
  });

  it("all bands at full level give the tapered, mirrored meters", () => {
    const full = new Array(16).fill(1);
    expect(levelBars(full, 9).map((v) => barHeight(v, 3, 28))).toEqual([20, 22, 24, 26, 28, 26, 24, 22, 20]);
    expect(levelBars(full, 5).map((v) => barHeight(v, 3, 16))).toEqual([12, 14, 16, 14, 12]);
  });

  it.each([
    // The middle bar reads the lowest band; outward bars higher ones, mirrored.
    [9, [0.1, 0.2, 0.3, 0.4, 0.5], [0.5 * 0.6, 0.4 * 0.7, 0.3 * 0.8, 0.2 * 0.9, 0.1, 0.2 * 0.9, 0.3 * 0.8, 0.4 * 0.7, 0.5 * 0.6]],
    // An even count: the two middle bars sit half a band out and round up to band 1.
    [4, [0.1, 0.2, 0.3], [0.3 * 0.6, 0.2 * (1 - 0.4 / 3), 0.2 * (1 - 0.4 / 3), 0.3 * 0.6]],
    // Fewer bands than the bars want: the outer bars read the last one.
    [5, [1, 0.5], [0.3, 0.4, 1, 0.4, 0.3]],
    // One bar: full weight on the lowest band.
    [1, [0.7, 0.2], [0.7]],
    // No levels at all: silent bars.
    [3, [], [0, 0, 0]],
    [0, [1], []],
    [-2, [1], []],
  ])("%i bars over %j", (count, levels, expected) => {
    const bars = levelBars(levels, count);
    expect(bars).toHaveLength(expected.length);
    bars.forEach((value, i) => expect(value).toBeCloseTo(expected[i]!, 10));
  });

  it("smoothing keeps 0.7 of the old value, counts what is missing or broken as silence", () => {
    const smoothed = smoothLevels([1, 0.5, 1, 1], [0, 1, null, Number.NaN, 2], 0.7);
    expect(smoothed).toHaveLength(5);
    [0.7, 0.65, 0.7, 0.7, 0.3].forEach((value, i) => expect(smoothed[i]).toBeCloseTo(value, 10));
  });

  it("a short reading keeps every running band, the bands it lacks decaying by 0.7 each time", () => {
    let running = new Array(16).fill(1);
    for (let i = 0; i < 2; i++) running = smoothLevels(running, new Array(8).fill(1), 0.7);
    expect(running).toHaveLength(16);
    expect(running.slice(0, 8)).toEqual(new Array(8).fill(1));
    running.slice(8).forEach((value) => expect(value).toBeCloseTo(0.49, 10));
  });
});

describe("live text window", () => {
  const words = (count: number, word = "word") => Array.from({ length: count }, () => word).join(" ");

  it("keeps everything that fits, the boundary included", () => {
    expect(windowLiveText("a".repeat(1000), "b".repeat(500))).toEqual({ solid: "a".repeat(1000), pending: "b".repeat(500), clipped: false });
    expect(windowLiveText("", "")).toEqual({ solid: "", pending: "", clipped: false });
  });

  it("cuts 1400 + 200 by 100 and then on to the next word start", () => {
    const committed = words(280, "abcd"); // 280 words of 5 with their spaces: 1399 units
    const tentative = " " + words(40, "efgh"); // 200 units
    const { solid, pending, clipped } = windowLiveText(committed, tentative, 1500);
    expect(clipped).toBe(true);
    expect(pending).toBe(tentative);
    // 99 units must go; the 99th is the last letter of the 20th word, so the cut moves on past its space.
    expect(solid).toBe(committed.slice(100));
    expect(solid.startsWith("abcd ")).toBe(true);
    expect((solid + pending).length).toBeLessThanOrEqual(1500);
  });

  it.each([
    ["the cut falls mid-word: on to the next word", "alpha beta gamma", "", 9, { solid: "gamma", pending: "", clipped: true }],
    ["the cut falls on a word start: kept", "alpha beta gamma", "", 10, { solid: "beta gamma", pending: "", clipped: true }],
    ["white space after the cut is skipped", "alpha beta   gamma", "", 9, { solid: "gamma", pending: "", clipped: true }],
    ["a cut past the committed text keeps the tentative's end", "one two", " three four", 6, { solid: "", pending: "four", clipped: true }],
    ["a cut exactly at the committed length keeps the whole tentative", "aaaa ", "bbb", 3, { solid: "", pending: "bbb", clipped: true }],
    ["any Unicode white space is a word break", "alpha\u3000beta\u00a0gamma", "", 9, { solid: "gamma", pending: "", clipped: true }],
  ])("%s", (_case, committed, tentative, limit, expected) => {
    expect(windowLiveText(committed, tentative, limit)).toEqual(expected);
  });

  it("never begins inside a word of a long spaced dictation", () => {
    const text = Array.from({ length: 900 }, (_, i) => `w${i}`).join(" ");
    for (const split of [0, 700, text.length]) {
      const { solid, pending } = windowLiveText(text.slice(0, split), text.slice(split));
      const shown = solid + pending;
      expect(shown.length).toBeLessThanOrEqual(1500);
      expect(shown.length).toBeGreaterThan(1400);
      expect(text.endsWith(shown)).toBe(true);
      expect(text[text.length - shown.length - 1]).toBe(" ");
    }
  });

  // Chinese, Japanese and Thai are written without spaces between words: a
  // long dictation in them must keep showing its end, not the placeholder.
  it.each([
    ["Chinese", "病人情况稳定，建议两周后复查血压。"],
    ["Japanese", "患者の状態は安定しています。二週間後に血圧を再検査してください。"],
    ["Thai", "ผู้ป่วยมีอาการคงที่ควรตรวจความดันโลหิตซ้ำในอีกสองสัปดาห์"],
    ["emoji and astral ideographs", "𠀋𠂢👍🏽👨‍⚕️𩸽"],
  ])("an unspaced %s dictation keeps its last characters whole", (_script, sentence) => {
    const committed = sentence.repeat(Math.ceil(2000 / sentence.length));
    const tentative = [...sentence].slice(0, 3).join("");
    const { solid, pending, clipped } = windowLiveText(committed, tentative);
    const shown = solid + pending;
    expect(clipped).toBe(true);
    expect(pending).toBe(tentative);
    expect(shown.length).toBeGreaterThan(1490);
    expect(shown.length).toBeLessThanOrEqual(1500);
    expect((committed + tentative).endsWith(shown)).toBe(true);
    // Whole characters: no lone surrogate, no mark or joiner without its base.
    expect(shown).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
    expect(shown).toMatch(/^[^\p{M}\u200D\uFE0F\u{1F3FB}-\u{1F3FF}]/u);
  });

  it("a word start found only far along gives way to the nearest whole character", () => {
    const committed = "字".repeat(1800) + " tail";
    const { solid } = windowLiveText(committed, "");
    expect(solid.length).toBe(1500);
    expect(committed.endsWith(solid)).toBe(true);
  });

  it("the pending text alone, unspaced and too long, is cut on a whole character", () => {
    const tentative = "😀".repeat(800); // an odd limit puts the first cut inside a pair
    const { solid, pending } = windowLiveText("", tentative, 1499);
    expect(solid).toBe("");
    expect(pending).toBe("😀".repeat(749));
  });

  // The composition of a character from several code points: a cut is
  // moved past the parts that cannot stand alone.
  it.each([
    ["plain letters", "abc", 1, 1],
    ["inside a surrogate pair", "a😀b", 2, 3],
    ["before a combining mark", "e\u0301x", 1, 2],
    ["before two Thai marks", "ก\u0e34\u0e49ข", 1, 3],
    ["before a skin tone", "👍🏽x", 2, 4],
    ["inside a joined sequence", "👨\u200D⚕\uFE0Fx", 2, 5],
    ["after the end", "ab", 5, 2],
    ["at the start", "\u0301a", 0, 0],
  ])("character start %s", (_case, text, at, start) => {
    expect(characterStart(text, at)).toBe(start);
  });
});

describe("texts of the card", () => {
  it.each([
    [0, "0:00"],
    [59, "0:59"],
    [60, "1:00"],
    [3665, "61:05"],
    [-3, "0:00"],
    [9.9, "0:09"],
  ])("%i seconds read %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });

  it.each([
    ["no_input_device", "no_input_device", "noInput"],
    ["microphone_permission_denied", "microphone_permission_denied", "blocked"],
    ["device_busy", "unknown", "failed"],
    ["", "unknown", "failed"],
    ["toString", "unknown", "failed"],
  ])("microphone error %j", (kind, shown, group) => {
    expect(micErrorInfo(kind)).toEqual({ kind: shown, labelKey: `overlay.error.${group}.label`, bodyKey: `overlay.error.${group}.body` });
  });

  it.each([
    [true, true, "overlay.footer.releaseToFinish"],
    [true, false, "overlay.footer.releaseNoKeys"],
    [false, true, "overlay.footer.pressToFinish"],
    [false, false, "overlay.footer.pressNoKeys"],
  ])("finish hint for push-to-talk %s with keys %s", (pushToTalk, hasKeys, key) => {
    expect(finishHintKey(pushToTalk, hasKeys)).toBe(key);
  });

  const base = { state: "recording", phase: "listening", workKind: "transcribing", notice: false, errorKind: "unknown" };
  it.each([
    ["recording", {}, "overlay.status.listening", "accent", false],
    ["an unknown state", { state: "mystery" }, "overlay.status.listening", "accent", false],
    ["hint", { state: "hint" }, "overlay.status.listening", "accent", false],
    ["transcribing", { state: "transcribing" }, "overlay.status.finishing", "accent", true],
    ["processing", { state: "processing" }, "overlay.status.polishing", "accent", true],
    ["streaming, listening", { state: "streaming" }, "overlay.status.listening", "accent", false],
    ["streaming, working", { state: "streaming", phase: "working" }, "overlay.status.finishing", "accent", true],
    ["streaming, polishing", { state: "streaming", phase: "working", workKind: "polishing" }, "overlay.status.polishing", "accent", true],
    ["polishing kind while listening", { state: "streaming", workKind: "polishing" }, "overlay.status.listening", "accent", false],
    ["a notice over work", { state: "transcribing", notice: true }, "overlay.status.phraseInserted", "accent", true],
    ["a notice while listening", { state: "streaming", notice: true }, "overlay.status.phraseInserted", "accent", false],
    ["error, blocked", { state: "error", errorKind: "microphone_permission_denied", notice: true }, "overlay.error.blocked.label", "error", false],
    ["error, other", { state: "error", errorKind: "weird" }, "overlay.error.failed.label", "error", false],
  ])("status of %s", (_case, change, labelKey, tone, working) => {
    expect(overlayStatus({ ...base, ...change })).toEqual({ labelKey, tone, working });
  });

  it.each([
    ["a full notice", { label: "  Follow up  ", fields: 2.9 }, { label: "Follow up", fields: 2 }],
    ["a blank label", { label: "   ", fields: 1 }, { label: null, fields: 1 }],
    ["a label that is not text", { label: 5, fields: 0 }, { label: null, fields: 0 }],
    ["negative fields", { label: "x", fields: -3 }, { label: "x", fields: 0 }],
    ["fields not finite", { label: "x", fields: Number.POSITIVE_INFINITY }, { label: "x", fields: 0 }],
    ["fields as text", { label: "x", fields: "3" }, { label: "x", fields: 0 }],
    ["an empty object", {}, { label: null, fields: 0 }],
    ["null", null, null],
    ["a string", "Follow up", null],
    ["a number", 3, null],
  ])("phrase notice from %s", (_case, payload, notice) => {
    expect(parsePhraseNotice(payload)).toEqual(notice);
  });
});
