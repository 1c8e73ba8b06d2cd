// The interface languages: their names, the order of the language list, the
// direction of their script, and which of them serves a language tag.

export type LanguageInfo = { name: string; nativeName: string; priority: number; direction?: "rtl" };

export const LANGUAGE_METADATA: Readonly<Record<string, LanguageInfo>> = {
  en: { name: "English", nativeName: "English", priority: 1 },
  zh: { name: "Simplified Chinese", nativeName: "简体中文", priority: 2 },
  "zh-TW": { name: "Traditional Chinese", nativeName: "繁體中文", priority: 3 },
  es: { name: "Spanish", nativeName: "Español", priority: 4 },
  fr: { name: "French", nativeName: "Français", priority: 5 },
  de: { name: "German", nativeName: "Deutsch", priority: 6 },
  ja: { name: "Japanese", nativeName: "日本語", priority: 7 },
  ko: { name: "Korean", nativeName: "한국어", priority: 8 },
  vi: { name: "Vietnamese", nativeName: "Tiếng Việt", priority: 9 },
  pl: { name: "Polish", nativeName: "Polski", priority: 10 },
  it: { name: "Italian", nativeName: "Italiano", priority: 11 },
  ru: { name: "Russian", nativeName: "Русский", priority: 12 },
  uk: { name: "Ukrainian", nativeName: "Українська", priority: 13 },
  pt: { name: "Portuguese", nativeName: "Português", priority: 14 },
  cs: { name: "Czech", nativeName: "Čeština", priority: 15 },
  tr: { name: "Turkish", nativeName: "Türkçe", priority: 16 },
  ar: { name: "Arabic", nativeName: "العربية", priority: 17, direction: "rtl" },
  he: { name: "Hebrew", nativeName: "עברית", priority: 18, direction: "rtl" },
  sv: { name: "Swedish", nativeName: "Svenska", priority: 19 },
  bg: { name: "Bulgarian", nativeName: "Български", priority: 20 },
  nl: { name: "Dutch", nativeName: "Nederlands", priority: 21 },
};

export type SupportedLanguage = { code: string; name: string; nativeName: string; priority?: number };

/**
 * The language list for the languages that have a catalogue: by priority, then
 * those the table lacks (named by their code, with a warning) by English name.
 */
export function languageList(codes: Iterable<string>): SupportedLanguage[] {
  const list = [...codes].map((code): SupportedLanguage => {
    const info = LANGUAGE_METADATA[code];
    if (info) return { code, name: info.name, nativeName: info.nativeName, priority: info.priority };
    console.warn(`Language "${code}" has a catalogue but no entry in LANGUAGE_METADATA (module languages)`);
    return { code, name: code, nativeName: code };
  });
  return list.sort((a, b) => {
    if (a.priority !== undefined && b.priority !== undefined) return a.priority - b.priority;
    if (a.priority !== undefined) return -1;
    if (b.priority !== undefined) return 1;
    return a.name.localeCompare(b.name);
  });
}

/**
 * The supported code that serves a language tag: the code itself (in any
 * case), else its language part (pt-BR is served by pt), else none.
 */
export function resolveLanguage(tag: string, supported: readonly string[]): string | undefined {
  if (!tag) return undefined;
  const lower = tag.toLowerCase();
  const exact = supported.find((code) => code.toLowerCase() === lower);
  if (exact) return exact;
  const base = lower.split("-")[0];
  return supported.find((code) => code.toLowerCase() === base);
}

/** "rtl" for languages written right to left (ar, ar-EG, he), else "ltr". */
export function textDirection(code: string): "rtl" | "ltr" {
  const base = code.split("-")[0]!.toLowerCase();
  return LANGUAGE_METADATA[base]?.direction === "rtl" ? "rtl" : "ltr";
}

/** Sets the document's language and its direction of writing. */
export function applyDocumentLanguage(code: string, root: HTMLElement = document.documentElement): void {
  root.setAttribute("dir", textDirection(code));
  root.setAttribute("lang", code);
}
