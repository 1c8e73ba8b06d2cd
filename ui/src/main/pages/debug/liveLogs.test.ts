import { describe, expect, it } from "vitest";
import { appendCapped, atBottom, clockTime, copyText, levelTag, MAX_LOG_ENTRIES, type LogEntry } from "./liveLogs";

const entry = (seq: number, level = 3, message = `line ${seq}`): LogEntry => ({ seq, level, time: "09:05:03", message });

describe("live logs", () => {
  it("a burst beyond the cap leaves the newest entries", () => {
    const burst = Array.from({ length: 1500 }, (_, i) => entry(i));
    const pending = burst.reduce<LogEntry[]>((list, next) => appendCapped(list, [next]), []);
    expect(pending).toHaveLength(MAX_LOG_ENTRIES);
    expect(pending[0]!.seq).toBe(500);
    const shown = appendCapped(Array.from({ length: 900 }, (_, i) => entry(10_000 + i)), pending);
    expect(shown).toHaveLength(MAX_LOG_ENTRIES);
    expect(shown[0]!.seq).toBe(500);
    expect(shown.at(-1)!.seq).toBe(1499);
  });

  it.each([
    [1, "TRACE"],
    [2, "DEBUG"],
    [3, "INFO"],
    [4, "WARN"],
    [5, "ERROR"],
    [0, "LOG"],
    [6, "LOG"],
    [Number.NaN, "LOG"],
  ])("level %s is tagged %s", (level, tag) => {
    expect(levelTag(level)).toBe(tag);
  });

  it("copies one line per entry, time, tag and message", () => {
    expect(copyText([entry(0, 5, "boom"), entry(1, 1, "two\nlines")])).toBe("09:05:03 ERROR boom\n09:05:03 TRACE two\nlines");
    expect(copyText([])).toBe("");
  });

  it("times are two-digit local clock times", () => {
    expect(clockTime(new Date(2026, 0, 2, 7, 4, 9))).toBe("07:04:09");
    expect(clockTime(new Date(2026, 0, 2, 23, 59, 59))).toBe("23:59:59");
  });

  it.each([
    [777, 200, 1000, true],
    [800, 200, 1000, true],
    [776.5, 200, 1000, true],
    [776, 200, 1000, false],
    [0, 200, 1000, false],
  ])("scrolled to %s of %s/%s counts as the end: %s", (top, height, total, bottom) => {
    expect(atBottom(top, height, total)).toBe(bottom);
  });
});
