import { describe, expect, it } from "vitest";
import { languageBase, SPEECH_LANGUAGES, speechLanguageLabel } from "./speechLanguages";

describe("speech languages", () => {
  it("starts with automatic detection and names each value once", () => {
    expect(SPEECH_LANGUAGES).toHaveLength(103);
    expect(SPEECH_LANGUAGES[0]).toEqual({ value: "auto", label: "Auto Detect" });
    const values = SPEECH_LANGUAGES.map((language) => language.value);
    expect(new Set(values).size).toBe(values.length);
  });

  it.each([
    ["zh", "Chinese"],
    ["zh-Hans", "Chinese (Simplified)"],
    ["zh-Hant", "Chinese (Traditional)"],
    ["yue", "Cantonese"],
    ["jw", "Javanese"],
    ["nn", "Nynorsk"],
    ["haw", "Hawaiian"],
    ["su", "Sundanese"],
    ["xx", undefined],
    ["ZH", undefined],
    ["", undefined],
  ])("%j is labelled %j", (value, label) => {
    expect(speechLanguageLabel(value)).toBe(label);
  });

  it.each([
    ["zh-Hans", "zh"],
    ["en", "en"],
    ["pt-BR-x", "pt"],
  ])("the base of %s is %s", (code, base) => {
    expect(languageBase(code)).toBe(base);
  });
});
