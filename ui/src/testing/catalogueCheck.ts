// Test support: what the catalogues must hold. Every key a page asks for by a
// literal text exists in English; every translated catalogue has exactly the
// keys of the translated-key list, and that list only keys English has.
import { flatten, type CatalogueTree } from "../shared/i18n/translate";

/** The keys a source asks for literally: t("…"), t('…') and i18nKey="…" (keys built at run time are not seen). */
export function usedKeys(source: string): string[] {
  const keys: string[] = [];
  for (const match of source.matchAll(/\bt\(\s*(["'`])([^"'`$\\]+)\1/g)) keys.push(match[2]!);
  for (const match of source.matchAll(/\bi18nKey=\{?\s*(["'`])([^"'`$\\]+)\1/g)) keys.push(match[2]!);
  return keys;
}

export type CatalogueSet = {
  /** Source file name -> its text. */
  sources: Record<string, string>;
  english?: CatalogueTree;
  /** The translated-key list as read (a JSON array of dotted keys), if there is one. */
  translatedKeys?: unknown;
  /** Language code -> catalogue, English excluded. */
  translated: Record<string, CatalogueTree>;
};

function hasText(keys: ReadonlySet<string>, key: string): boolean {
  return keys.has(key) || keys.has(`${key}_one`) || keys.has(`${key}_other`);
}

/** Every fault found, as a line of text; none when all holds. */
export function catalogueProblems(set: CatalogueSet): string[] {
  const problems: string[] = [];
  const english = new Set(set.english ? flatten(set.english).keys() : []);
  for (const [file, source] of Object.entries(set.sources))
    for (const key of usedKeys(source))
      if (!hasText(english, key)) problems.push(`${file}: key ${key} is not in the English catalogue`);

  const codes = Object.keys(set.translated).sort();
  if (set.translatedKeys === undefined) {
    if (codes.length) problems.push(`no translated-key list for the catalogues ${codes.join(", ")}`);
    return problems;
  }
  if (!Array.isArray(set.translatedKeys) || !set.translatedKeys.every((key) => typeof key === "string")) {
    problems.push("the translated-key list is not an array of keys");
    return problems;
  }
  const listed = new Set<string>(set.translatedKeys);
  for (const key of listed) if (!english.has(key)) problems.push(`translated key ${key} is not in the English catalogue`);
  for (const code of codes) {
    const keys = new Set(flatten(set.translated[code]!).keys());
    for (const key of listed) if (!keys.has(key)) problems.push(`${code}: missing ${key}`);
    for (const key of keys) if (!listed.has(key)) problems.push(`${code}: extra ${key}`);
  }
  return problems;
}
