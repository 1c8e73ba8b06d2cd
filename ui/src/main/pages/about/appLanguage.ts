// What the language setting offers and shows, apart from the page.
import type { SupportedLanguage } from "../../../shared/i18n/languages";
import type { DropdownOption } from "../../controls";

/** One option per interface language, named in its own script first so a reader finds theirs. */
export function languageOptions(languages: readonly SupportedLanguage[]): DropdownOption[] {
  return languages.map(({ code, name, nativeName }) => ({ value: code, label: `${nativeName} (${name})` }));
}

/** The stored choice, or, while none is stored, the language the page is shown in. */
export function shownLanguage(stored: string | null | undefined, current: string): string {
  return stored ? stored : current;
}
