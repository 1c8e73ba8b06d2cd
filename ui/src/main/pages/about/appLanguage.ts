// What the language setting offers and shows, apart from the page.
import { resolveLanguage, type SupportedLanguage } from "../../../shared/i18n/languages";
import type { DropdownOption } from "../../controls";

/** One option per interface language, named in its own script first so a reader finds theirs. */
export function languageOptions(languages: readonly SupportedLanguage[]): DropdownOption[] {
  return languages.map(({ code, name, nativeName }) => ({ value: code, label: `${nativeName} (${name})` }));
}

/**
 * The option of the stored choice, or, while none is stored or none of the
 * options is it, the language the page is shown in. A first start stores the
 * system's tag ("en-US"), which the page shows as its base language.
 */
export function shownLanguage(stored: string | null | undefined, current: string, offered: readonly string[]): string {
  return (stored && resolveLanguage(stored, offered)) || current;
}
