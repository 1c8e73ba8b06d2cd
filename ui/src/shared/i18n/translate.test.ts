import { describe, expect, it } from "vitest";
import { flatten, translate, type CatalogueTree, type Translator } from "./translate";

const TREES: Record<string, CatalogueTree> = {
  en: {
    common: { close: "Close", loading: "Loading..." },
    home: { recent: { today: "Today, {{time}}" } },
    phrases: { library: { count_one: "{{count}} phrase", count_other: "{{count}} phrases" } },
    phraseImport: { importFileHint: "Import a {{packExtension}} phrase pack" },
    appLanguage: { description: "Change the language of the {{appName}} interface" },
    errors: { recordingFailed: "Failed to start recording: {{error}}" },
    onboarding: { models: { "parakeet-tdt-0.6b-v2": { name: "Parakeet V2" } } },
  },
  de: { common: { close: "Schließen" } },
  ar: { common: { close: "إغلاق" } },
  pl: { phrases: { library: { count_one: "{{count}} fraza", count_few: "{{count}} frazy", count_other: "{{count}} fraz" } } },
};

function translator(language: string): Translator {
  const catalogues = new Map(Object.entries(TREES).map(([code, tree]) => [code, flatten(tree)]));
  return { language, fallback: "en", catalogues, defaults: { appName: "Murmex", packExtension: ".murmex.json" } };
}

describe("translate", () => {
  it.each([
    ["the current language's text", "de", "common.close", {}, "Schließen"],
    ["English for a key the language lacks", "de", "common.loading", {}, "Loading..."],
    ["English for a language without a catalogue", "xx", "common.close", {}, "Close"],
    ["a group name with dots", "en", "onboarding.models.parakeet-tdt-0.6b-v2.name", {}, "Parakeet V2"],
    ["a placeholder from the values", "en", "home.recent.today", { time: "09:30" }, "Today, 09:30"],
    ["a default variable", "en", "phraseImport.importFileHint", {}, "Import a .murmex.json phrase pack"],
    ["a value before a default variable", "en", "appLanguage.description", { appName: "X" }, "Change the language of the X interface"],
    ["a missing value left as written", "en", "errors.recordingFailed", {}, "Failed to start recording: {{error}}"],
    ["a value as text, markup and all", "en", "errors.recordingFailed", { error: "<b>&amp;</b>" }, "Failed to start recording: <b>&amp;</b>"],
    ["one", "en", "phrases.library.count", { count: 1 }, "1 phrase"],
    ["other", "en", "phrases.library.count", { count: 3 }, "3 phrases"],
    ["zero is other in English", "en", "phrases.library.count", { count: 0 }, "0 phrases"],
    ["English forms where the language has none", "de", "phrases.library.count", { count: 1 }, "1 phrase"],
    ["the language's own rule", "pl", "phrases.library.count", { count: 3 }, "3 frazy"],
    ["other where the language lacks the rule's form", "pl", "phrases.library.count", { count: 5 }, "5 fraz"],
    ["the default value of a missing key", "en", "errors.micPermissionDenied.linux", { defaultValue: "Denied by {{appName}}" }, "Denied by Murmex"],
    ["the key itself when nothing has it", "de", "home.nothing", {}, "home.nothing"],
    ["a right-to-left language's own text as it is", "ar", "common.close", {}, "إغلاق"],
    ["English in a right-to-left language isolated, filled in first", "ar", "errors.recordingFailed", { error: "x." }, "\u2068Failed to start recording: x.\u2069"],
    ["English isolated in a right-to-left region tag", "he-IL", "common.loading", {}, "\u2068Loading...\u2069"],
  ])("%s", (_case, language, key, values, text) => {
    expect(translate(translator(language), key, values)).toBe(text);
  });
});
