import { describe, expect, it } from "vitest";
import { languageList } from "../../../shared/i18n/languages";
import { languageOptions, shownLanguage } from "./appLanguage";

describe("the language setting", () => {
  it("names each language in its own script, then in English, in the list's order", () => {
    expect(languageOptions(languageList(["ar", "de", "zh-TW", "en"]))).toEqual([
      { value: "en", label: "English (English)" },
      { value: "zh-TW", label: "繁體中文 (Traditional Chinese)" },
      { value: "de", label: "Deutsch (German)" },
      { value: "ar", label: "العربية (Arabic)" },
    ]);
  });

  it.each([
    ["de", "en", "de"],
    ["", "fr", "fr"],
    [null, "ar", "ar"],
    [undefined, "en", "en"],
    ["en-US", "de", "en"],
    ["zh_TW", "en", "en"],
    ["zh-tw", "en", "zh-TW"],
    ["pt-BR", "en", "pt"],
    ["xx-YY", "fr", "fr"],
  ])("stored %j while the page is in %s shows %s", (stored, current, shown) => {
    expect(shownLanguage(stored, current, ["en", "de", "fr", "pt", "zh-TW"])).toBe(shown);
  });
});
