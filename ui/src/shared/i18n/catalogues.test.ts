import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { sourceFiles } from "../../testing/sourceFiles";
import { catalogueProblems, usedKeys, type CatalogueSet } from "../../testing/catalogueCheck";

const SRC = fileURLToPath(new URL("../..", import.meta.url));
const I18N = fileURLToPath(new URL(".", import.meta.url));

function readJson(path: string): unknown {
  return existsSync(path) ? (JSON.parse(readFileSync(path, "utf8")) as unknown) : undefined;
}

// The pages' sources: tests, test support and the generated client ask for no text.
function pageSources(): Record<string, string> {
  const files = sourceFiles(
    SRC,
    (name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name),
    (name) => ["generated", "locales", "testing"].includes(name),
  );
  return Object.fromEntries(files.map((path) => [path.slice(SRC.length), readFileSync(path, "utf8")]));
}

function theTree(): CatalogueSet {
  const locales = join(I18N, "locales");
  const translated: CatalogueSet["translated"] = {};
  if (existsSync(locales))
    for (const code of readdirSync(locales))
      if (code !== "en" && existsSync(join(locales, code, "translation.json")))
        translated[code] = readJson(join(locales, code, "translation.json")) as CatalogueSet["translated"][string];
  return {
    sources: pageSources(),
    english: readJson(join(locales, "en", "translation.json")) as CatalogueSet["english"],
    translatedKeys: readJson(join(I18N, "translated-keys.json")),
    translated,
  };
}

describe("catalogues", () => {
  it("every key the pages use is in English; every translation has exactly the translated keys", () => {
    expect(catalogueProblems(theTree())).toEqual([]);
  });

  it("a fixture with a missing and an extra key, an unknown used key and a list key English lacks fails", () => {
    const set: CatalogueSet = {
      sources: {
        "page.tsx": `t("common.close"); t('phrases.library.count', { count }); <Trans i18nKey="overlay.footer.pressToFinish" />; t("home.gone")`,
      },
      english: {
        common: { close: "Close", open: "Open" },
        phrases: { library: { count_one: "{{count}} phrase", count_other: "{{count}} phrases" } },
        overlay: { footer: { pressToFinish: "<keys/> to finish" } },
      },
      translatedKeys: ["common.close", "common.open", "common.shut"],
      translated: {
        de: { common: { close: "Schließen", open: "Öffnen" } },
        fr: { common: { close: "Fermer", extra: "En trop" } },
      },
    };
    expect(catalogueProblems(set)).toEqual([
      "page.tsx: key home.gone is not in the English catalogue",
      "translated key common.shut is not in the English catalogue",
      "de: missing common.shut",
      "fr: missing common.open",
      "fr: missing common.shut",
      "fr: extra common.extra",
    ]);
  });

  it("translated catalogues without the list of their keys fail; no catalogue at all needs none", () => {
    expect(catalogueProblems({ sources: {}, translated: { de: { a: "b" } } })).toEqual([
      "no translated-key list for the catalogues de",
    ]);
    expect(catalogueProblems({ sources: {}, translated: {} })).toEqual([]);
  });

  it("finds literal keys only", () => {
    expect(usedKeys("t(\"a.b\") t(`c.d`) t(`overlay.fieldHint.${key}`) format(x) i18nKey={'e.f'} it(\"g.h\")")).toEqual([
      "a.b",
      "c.d",
      "e.f",
    ]);
  });
});
