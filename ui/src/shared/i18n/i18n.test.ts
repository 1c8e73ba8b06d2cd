import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeTransport, type Call } from "../../testing/fakeTransport";
import { setTransport } from "../ipc/transport";
import { Translations } from "./i18n";

const TREES = {
  en: { common: { close: "Close", open: "Open" } },
  fr: { common: { close: "Fermer" } },
  de: { common: { close: "Schließen" } },
  pt: { common: { close: "Fechar" } },
  zh: { common: { close: "关闭" } },
};

const LOCALE_REFUSED = "Command plugin:os|locale not allowed by ACL";

function settingsWith(appLanguage: string | null) {
  return (call: Call): unknown => {
    if (call.command === "get_app_settings") {
      if (appLanguage === null) throw "settings unreadable";
      return { app_language: appLanguage };
    }
    if (call.command === "plugin:os|locale") throw LOCALE_REFUSED;
    throw `Command ${call.command} not found`;
  };
}

afterEach(() => {
  setTransport(undefined);
  vi.restoreAllMocks();
});

describe("syncLanguageFromSettings", () => {
  it.each([
    ["fr", "fr", "Fermer"],
    ["de", "de", "Schließen"],
    ["pt-BR", "pt", "Fechar"],
    ["zh-CN", "zh", "关闭"],
    ["xx", "en", "Close"],
    ["en_US", "en", "Close"],
  ])("app_language %s shows %s, the system's locale unasked", async (appLanguage, language, close) => {
    const fake = new FakeTransport(settingsWith(appLanguage));
    setTransport(fake);
    const translations = new Translations(TREES);
    await translations.syncLanguageFromSettings();
    expect(translations.language).toBe(language);
    expect(translations.t("common.close")).toBe(close);
    expect(translations.t("common.open")).toBe("Open");
    expect(fake.commands()).toEqual(["get_app_settings"]);
  });

  it.each([
    ["an empty app_language", ""],
    ["unreadable settings", null],
  ])("%s asks for the system's locale; its refusal keeps English and is logged", async (_case, appLanguage) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = new FakeTransport(settingsWith(appLanguage));
    setTransport(fake);
    const translations = new Translations(TREES);
    await translations.syncLanguageFromSettings();
    expect(translations.language).toBe("en");
    expect(fake.commands()).toEqual(["get_app_settings", "plugin:os|locale"]);
    expect(warn).toHaveBeenCalledWith("Failed to sync language from settings:", LOCALE_REFUSED);
  });

  it("a locale the shell does give picks its language", async () => {
    setTransport(new FakeTransport((call) => (call.command === "plugin:os|locale" ? "de-AT" : { app_language: "" })));
    const translations = new Translations(TREES);
    const heard: string[] = [];
    translations.onLanguageChanged((language) => heard.push(language));
    await translations.syncLanguageFromSettings();
    expect(heard).toEqual(["de"]);
  });
});

describe("syncLanguageWith", () => {
  // What the read the page already made said, what the settings say now, the
  // language that results and the calls made for it.
  it.each([
    ["a named language", { status: "ok", data: { app_language: "fr" } }, "de", "fr", []],
    ["an unknown language, kept as English", { status: "ok", data: { app_language: "xx" } }, "de", "en", []],
    ["no language: the system's locale", { status: "ok", data: { app_language: "" } }, "de", "zh", ["plugin:os|locale"]],
    ["a failed read, read again", { status: "error", error: "x" }, "de", "de", ["get_app_settings"]],
    ["no read, read now", null, "pt-BR", "pt", ["get_app_settings"]],
  ] as const)("%s", async (_case, read, stored, language, calls) => {
    const fake = new FakeTransport((call) => (call.command === "plugin:os|locale" ? "zh-CN" : { app_language: stored }));
    setTransport(fake);
    const translations = new Translations(TREES);
    await translations.syncLanguageWith(read);
    expect({ language: translations.language, calls: fake.commands() }).toEqual({ language, calls });
  });
});
