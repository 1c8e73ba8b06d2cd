import { describe, expect, it } from "vitest";
import {
  effectiveLanguage,
  filterLanguages,
  isHeard,
  litBars,
  meterLabelKey,
  nextLevel,
  offeredLanguages,
  offersLanguageSelection,
  testErrorOf,
  type LanguageModel,
} from "./dictationRules";

describe("microphone meter", () => {
  it.each<[number, number]>([
    [Number.NaN, 0],
    [-0.2, 0],
    [0.02, 0],
    [0.03, 0],
    [0.031, 1],
    [0.5, 10],
    [0.51, 11],
    [1, 20],
    [1.7, 20],
  ])("level %d lights %d bars", (level, bars) => {
    expect(litBars(level)).toBe(bars);
  });

  it.each<[number, unknown, number]>([
    [0.2, 0.6, 0.6],
    [0.5, 0.5, 0.5],
    [0.5, 0, 0.4],
    [0.5, 1.7, 1],
    [0.5, "loud", 0.4],
    [0.5, Number.NaN, 0.4],
  ])("from %d a sample %j gives %d", (current, sample, next) => {
    expect(nextLevel(current, sample)).toBeCloseTo(next, 10);
  });

  it("counts a sample of 0.15 or more as heard", () => {
    expect([0.149, 0.15, 3, -1, Number.NaN].map(isHeard)).toEqual([false, true, true, false, false]);
  });

  it.each<[Parameters<typeof meterLabelKey>, string]>([
    [["idle", false, null], "idle"],
    [["listening", false, null], "listening"],
    [["listening", true, null], "detected"],
    [["done", false, null], "nothing"],
    [["done", true, null], "detected"],
    [["error", false, "busy"], "busy"],
    [["error", false, "failed"], "error"],
  ])("%j shows %s", (args, key) => {
    expect(meterLabelKey(...args)).toBe(`settings.dictationPage.mic.meter.${key}`);
  });

  it("reads a refusal because of a dictation as busy and any other as a failure", () => {
    expect([testErrorOf("recording"), testErrorOf("no device"), testErrorOf(new Error("recording"))]).toEqual(["busy", "failed", "failed"]);
  });
});

describe("speech language selector", () => {
  const values = (model: LanguageModel) => offeredLanguages(model).map((entry) => entry.value);
  const english: LanguageModel = { languages: ["en-US", "en-GB"], detects: false };
  const multi: LanguageModel = { languages: ["de", "fr", "zh-Hans"], detects: true };
  const any: LanguageModel = { languages: [], detects: false };

  it("offers the whole list without zh alone to a model that names no languages", () => {
    const offered = values(any);
    expect(offered[0]).toBe("auto");
    expect(offered).not.toContain("zh");
    expect(offered).toEqual(expect.arrayContaining(["zh-Hans", "zh-Hant", "jw", "nn"]));
    expect(offered).toHaveLength(102);
  });

  it("offers only the model's bases, and auto only when it detects", () => {
    expect(values(english)).toEqual(["en"]);
    expect(values(multi)).toEqual(["auto", "zh-Hans", "zh-Hant", "de", "fr"]);
  });

  it.each<[string, string | undefined, LanguageModel, string]>([
    ["any model keeps the stored value", "xx", any, "xx"],
    ["absent counts as auto", undefined, any, "auto"],
    ["a stored auto on an English-only model shows English", "auto", english, "en"],
    ["a stored language of the model stays", "fr", multi, "fr"],
    ["a stored regional variant of a model base stays", "zh-Hant", multi, "zh-Hant"],
    ["a language the model lacks falls back to auto when it detects", "ja", multi, "auto"],
    ["else to the base of the model's first language", "ja", { languages: ["pt-BR", "es"], detects: false }, "pt"],
  ])("%s", (_name, stored, model, shown) => {
    expect(effectiveLanguage(stored, model)).toBe(shown);
  });

  it("searches labels by a case-insensitive part", () => {
    const entries = offeredLanguages(any);
    expect(filterLanguages(entries, "CHIN").map((entry) => entry.value)).toEqual(["zh-Hans", "zh-Hant"]);
    expect(filterLanguages(entries, "klingon")).toEqual([]);
  });

  it("has language rows for a model that says so, or whose languages are all Chinese", () => {
    expect(offersLanguageSelection({ supports_language_selection: true, languages: ["en"] })).toBe(true);
    expect(offersLanguageSelection({ supports_language_selection: false, languages: ["zh-Hans", "zh-Hant"] })).toBe(true);
    expect(offersLanguageSelection({ supports_language_selection: false, languages: ["zh", "en"] })).toBe(false);
    expect(offersLanguageSelection({ languages: [] })).toBe(false);
  });
});
