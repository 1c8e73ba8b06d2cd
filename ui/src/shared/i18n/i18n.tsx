// The pages' translations: every catalogue under locales/ (one folder per
// language code), the current language, the translation function and the
// component that renders a text with element markers. A language change
// re-renders every component that translates, and sets the document's
// language and direction.
import { useEffect, useState } from "preact/hooks";
import { pageBrand } from "../brand";
import { commands } from "../ipc/commands";
import { osLocale } from "../ipc/plugins";
import { applyDocumentLanguage, languageList, resolveLanguage, type SupportedLanguage } from "./languages";
import { renderMarkers, parseMarkers, type MarkerComponent } from "./markers";
import { flatten, lookup, translate, type Catalogue, type CatalogueTree, type Translator, type Values } from "./translate";

const FALLBACK = "en";

/** A settings read as the language alignment takes it: the record (only its language counts) or a failure. */
export type LanguageSettings = { status: "ok"; data: { app_language?: unknown } } | { status: "error"; error?: unknown };

/** The default variables of every text. */
export const DEFAULT_VALUES = {
  appName: pageBrand.name,
  packExtension: pageBrand.packExtension,
  supportEmail: pageBrand.supportEmail,
};

function loadCatalogues(): Record<string, CatalogueTree> {
  const files = import.meta.glob<CatalogueTree>("./locales/*/translation.json", { eager: true, import: "default" });
  const out: Record<string, CatalogueTree> = {};
  for (const [path, tree] of Object.entries(files)) {
    const code = /\.\/locales\/([^/]+)\/translation\.json$/.exec(path)?.[1];
    if (code) out[code] = tree;
  }
  return out;
}

/** One set of catalogues with its current language ("en" until a pick or a change). */
export class Translations {
  private readonly translator: Translator;
  private readonly subscribers = new Set<(language: string) => void>();
  /** The interface languages, those with a catalogue, in the order of the language list. */
  readonly supportedLanguages: SupportedLanguage[];
  private readonly supportedCodes: string[];

  constructor(trees: Record<string, CatalogueTree>) {
    const catalogues = new Map<string, Catalogue>(Object.entries(trees).map(([code, tree]) => [code, flatten(tree)]));
    this.translator = { language: FALLBACK, fallback: FALLBACK, catalogues, defaults: DEFAULT_VALUES };
    this.supportedLanguages = languageList(catalogues.keys());
    this.supportedCodes = this.supportedLanguages.map((language) => language.code);
  }

  get language(): string {
    return this.translator.language;
  }

  /** Switches every translating component to `code` at once. */
  changeLanguage(code: string): void {
    if (code === this.translator.language) return;
    this.translator.language = code;
    if (typeof document !== "undefined") applyDocumentLanguage(code);
    for (const subscriber of [...this.subscribers]) subscriber(code);
  }

  onLanguageChanged(subscriber: (language: string) => void): () => void {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  }

  /** The supported language serving `tag`, or none. */
  resolve(tag: string): string | undefined {
    return resolveLanguage(tag, this.supportedCodes);
  }

  /** The text of `key` in the current language. */
  readonly t = (key: string, values?: Values): string => translate(this.translator, key, values);

  /** The raw text of `key` (for a count), English filling the gaps; none when no catalogue has it. */
  text(key: string, count?: number): string | undefined {
    return lookup(this.translator, key, count);
  }

  /**
   * Picks the language from the `app_language` setting, or, when that is
   * empty or unreadable, from the operating system's locale (which the
   * windows may not ask for: the refusal keeps the current language).
   */
  syncLanguageFromSettings(): Promise<void> {
    return this.syncLanguageWith(null);
  }

  /**
   * As syncLanguageFromSettings, with settings the page has just read for
   * another purpose: a readable record serves as it is, so they are not read
   * a second time; a failed read (or none) is read again.
   */
  async syncLanguageWith(settings: LanguageSettings | null): Promise<void> {
    try {
      await this.alignWith(settings?.status === "ok" ? settings : await commands.getAppSettings());
    } catch (error) {
      console.warn("Failed to sync language from settings:", error);
    }
  }

  private async alignWith(settings: LanguageSettings): Promise<void> {
    const named = settings.status === "ok" ? settings.data.app_language : undefined;
    if (typeof named === "string" && named) {
      const code = this.resolve(named);
      if (code) this.changeLanguage(code);
      return;
    }
    const locale = await osLocale();
    const code = locale ? this.resolve(locale) : undefined;
    if (code) this.changeLanguage(code);
  }
}

/** The page's translations: every catalogue of the build. */
export const i18n = new Translations(loadCatalogues());
export const t = i18n.t;
export const supportedLanguages = i18n.supportedLanguages;
export const syncLanguageFromSettings = () => i18n.syncLanguageFromSettings();

/** The translation function, re-rendering the component when the language changes. */
export function useTranslation(): { t: typeof t; language: string } {
  const [language, setLanguage] = useState(i18n.language);
  useEffect(() => {
    setLanguage(i18n.language);
    return i18n.onLanguageChanged(setLanguage);
  }, []);
  return { t, language };
}

export type TransProps = {
  i18nKey: string;
  values?: Values;
  /** Marker name to what stands for it: `<keys/>` takes an element, `<code>…</code>` wraps its content in one. */
  components?: Record<string, MarkerComponent>;
};

/** A text whose markers become the given elements; every value shows as text. */
export function Trans({ i18nKey, values = {}, components = {} }: TransProps) {
  useTranslation();
  const text = i18n.text(i18nKey, typeof values.count === "number" ? values.count : undefined);
  return <>{renderMarkers(parseMarkers(text ?? values.defaultValue ?? i18nKey), components, values, DEFAULT_VALUES)}</>;
}
