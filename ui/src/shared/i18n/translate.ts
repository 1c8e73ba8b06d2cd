// Finding the text of a key: the current language's catalogue, else the
// English one; "{{name}}" placeholders filled from the caller's values, else
// the default variables; "_one"/"_other" forms chosen by the language's
// plural rule when a count is given. English standing in for a right-to-left
// language is isolated, so that its full stop stays at its end.
import { textDirection } from "./languages";

/** A catalogue as written: nested groups whose leaves are texts. */
export type CatalogueTree = { [name: string]: string | CatalogueTree };
/** A catalogue by full key. A group name may hold dots (a model id), so keys are joined paths, not split ones. */
export type Catalogue = ReadonlyMap<string, string>;

export function flatten(tree: CatalogueTree, prefix = "", into = new Map<string, string>()): Map<string, string> {
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === "string") into.set(key, value);
    else flatten(value, key, into);
  }
  return into;
}

export type Values = Record<string, unknown> & { count?: number; defaultValue?: string };

const PLACEHOLDER = /\{\{\s*([\w.-]+)\s*\}\}/g;

/** Fills "{{name}}" from `values`, else `defaults`; a name neither has stays as written. */
export function interpolate(text: string, values: Record<string, unknown>, defaults: Record<string, unknown> = {}): string {
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const value = name in values ? values[name] : defaults[name];
    return value === undefined || value === null ? whole : String(value);
  });
}

const pluralRules = new Map<string, Intl.PluralRules>();

function pluralForm(language: string, count: number): string {
  let rules = pluralRules.get(language);
  if (!rules) {
    try {
      rules = new Intl.PluralRules(language);
    } catch {
      rules = new Intl.PluralRules("en");
    }
    pluralRules.set(language, rules);
  }
  return rules.select(count);
}

/** The raw text of `key` in one catalogue: its plural form for `count`, its "_other" form, or the key itself. */
function find(catalogue: Catalogue | undefined, language: string, key: string, count: number | undefined): string | undefined {
  if (!catalogue) return undefined;
  if (count !== undefined) {
    const form = catalogue.get(`${key}_${pluralForm(language, count)}`) ?? catalogue.get(`${key}_other`);
    if (form !== undefined) return form;
  }
  return catalogue.get(key);
}

export type Translator = {
  language: string;
  catalogues: ReadonlyMap<string, Catalogue>;
  fallback: string;
  defaults: Record<string, unknown>;
};

/** The raw text of `key` and whether it is the fallback's: the translator's language's, else English's; none when neither has it. */
function found(translator: Translator, key: string, count?: number): { text: string; fallback: boolean } | undefined {
  const { language, fallback, catalogues } = translator;
  const own = find(catalogues.get(language), language, key, count);
  if (own !== undefined) return { text: own, fallback: false };
  const english = language === fallback ? undefined : find(catalogues.get(fallback), fallback, key, count);
  return english === undefined ? undefined : { text: english, fallback: true };
}

/** The raw text of `key` for the translator's language, English filling the gaps; none when neither has it. */
export function lookup(translator: Translator, key: string, count?: number): string | undefined {
  return found(translator, key, count)?.text;
}

/** First-strong isolate and its end: the text inside takes the direction of its own first letter. */
const ISOLATE = "\u2068";
const ISOLATE_END = "\u2069";

/**
 * The text of `key` with its placeholders filled; the default value, else
 * the key, when no catalogue has it. A fallback text shown in a language
 * whose script runs the other way is isolated: on a right-to-left page,
 * "Saved." would otherwise read ".Saved".
 */
export function translate(translator: Translator, key: string, values: Values = {}): string {
  const source = found(translator, key, typeof values.count === "number" ? values.count : undefined);
  const text = interpolate(source?.text ?? values.defaultValue ?? key, values, translator.defaults);
  const isolate = source?.fallback === true && textDirection(translator.language) !== textDirection(translator.fallback);
  return isolate ? `${ISOLATE}${text}${ISOLATE_END}` : text;
}
