import { afterEach, describe, expect, it, vi } from "vitest";
import { applyDocumentLanguage, languageList, resolveLanguage, textDirection } from "./languages";

const SUPPORTED = ["en", "zh", "zh-TW", "pt", "fr", "de"];

describe("resolveLanguage", () => {
  it.each([
    ["fr", "fr"],
    ["FR", "fr"],
    ["zh-tw", "zh-TW"],
    ["zh-TW", "zh-TW"],
    ["zh-CN", "zh"],
    ["pt-BR", "pt"],
    ["en-US", "en"],
    ["en_US", undefined],
    ["xx", undefined],
    ["ar", undefined],
    ["", undefined],
  ])("%s is served by %s", (tag, code) => {
    expect(resolveLanguage(tag, SUPPORTED)).toBe(code);
  });
});

describe("direction", () => {
  it.each([
    ["ar", "rtl"],
    ["ar-EG", "rtl"],
    ["he", "rtl"],
    ["HE", "rtl"],
    ["en", "ltr"],
    ["zh-TW", "ltr"],
    ["xx", "ltr"],
  ])("%s is written %s", (code, direction) => {
    expect(textDirection(code)).toBe(direction);
  });

  it("the document follows the language there and back", () => {
    const attributes = new Map<string, string>();
    const root = { setAttribute: (name: string, value: string) => attributes.set(name, value) } as unknown as HTMLElement;
    applyDocumentLanguage("he", root);
    expect(Object.fromEntries(attributes)).toEqual({ dir: "rtl", lang: "he" });
    applyDocumentLanguage("en", root);
    expect(Object.fromEntries(attributes)).toEqual({ dir: "ltr", lang: "en" });
  });
});

describe("languageList", () => {
  afterEach(() => vi.restoreAllMocks());

  it("orders by priority, then languages the table lacks by name, with a warning naming each", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const list = languageList(["nl", "xq", "de", "ab", "en", "zh-TW"]);
    expect(list.map((language) => language.code)).toEqual(["en", "zh-TW", "de", "nl", "ab", "xq"]);
    expect(list[2]).toEqual({ code: "de", name: "German", nativeName: "Deutsch", priority: 6 });
    expect(list[4]).toEqual({ code: "ab", name: "ab", nativeName: "ab" });
    expect(warn.mock.calls.map((call) => String(call[0]))).toEqual([
      expect.stringMatching(/"xq".*languages/),
      expect.stringMatching(/"ab".*languages/),
    ]);
  });
});
