// The phrase editor's pure rules: the fields marked in an expansion, a
// phrase's label and trigger text, the form a draft is checked and stored in,
// and the library's order and search.
import type { PhraseRecord } from "../../../shared/ipc/commands";

/** A piece of an expansion: plain text, or a field the user fills in after inserting. */
export type Segment = { text: string; field: boolean };

/** A bracket field holds at most this many characters between its brackets. */
const MAX_FIELD_INSIDE = 60;

/** Where the bracket field opening at `start` closes, or -1 when that "[" is plain text. */
function bracketFieldEnd(text: string, start: number): number {
  const last = Math.min(text.length - 1, start + MAX_FIELD_INSIDE + 1);
  for (let i = start + 1; i <= last; i++) {
    const c = text[i];
    if (c === "[" || c === "\n" || c === "\r") return -1;
    if (c === "]") {
      // "[text](address)" is a link written in Markdown, not a field.
      if (i === start + 1 || text[i + 1] === "(") return -1;
      return i;
    }
  }
  return -1;
}

/** The expansion cut into plain text and fields: "[…]" bracket fields and "***" blanks. */
export function fieldSegments(text: string): Segment[] {
  const segments: Segment[] = [];
  let plain = "";
  const field = (value: string) => {
    if (plain) segments.push({ text: plain, field: false });
    plain = "";
    segments.push({ text: value, field: true });
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === "[") {
      const end = bracketFieldEnd(text, i);
      if (end >= 0) {
        field(text.slice(i, end + 1));
        i = end + 1;
        continue;
      }
    } else if (c === "*") {
      let end = i;
      while (text[end] === "*") end++;
      const run = text.slice(i, end);
      if (run.length === 3) field(run);
      else plain += run;
      i = end;
      continue;
    }
    plain += c;
    i++;
  }
  if (plain) segments.push({ text: plain, field: false });
  return segments;
}

export function countFields(text: string): number {
  return fieldSegments(text).filter((segment) => segment.field).length;
}

const LABEL_LIMIT = 80;

/** The phrase's name in lists: its title, else the first line of its text; empty when both are. */
export function phraseLabel(phrase: Pick<PhraseRecord, "title" | "expansion">): string {
  const title = phrase.title.trim();
  const label = title || (phrase.expansion.split(/\r?\n/).map((line) => line.trim()).find((line) => line !== "") ?? "");
  return label.length > LABEL_LIMIT ? `${label.slice(0, LABEL_LIMIT - 1)}…` : label;
}

/** How the phrase is triggered: ".key", else its first spoken trigger in quotes, else nothing. */
export function triggerText(phrase: Pick<PhraseRecord, "key" | "aliases">): string {
  if (phrase.key) return `.${phrase.key}`;
  const alias = phrase.aliases[0];
  return alias ? `“${alias}”` : "";
}

/** The editor's form of a phrase. */
export type PhraseDraft = { title: string; key: string; aliasesText: string; expansion: string };

export const EMPTY_DRAFT: PhraseDraft = { title: "", key: "", aliasesText: "", expansion: "" };

export function draftOf(phrase: PhraseRecord): PhraseDraft {
  return { title: phrase.title, key: phrase.key, aliasesText: phrase.aliases.join(", "), expansion: phrase.expansion };
}

/** What a draft is checked and stored as. */
export type NormalisedDraft = { key: string; aliases: string[]; expansion: string; title: string };

export function normaliseDraft(draft: PhraseDraft): NormalisedDraft {
  return {
    key: stripLeadingDots(draft.key.trim()),
    aliases: draft.aliasesText
      .split(",")
      .map((alias) => alias.trim())
      .filter((alias) => alias !== ""),
    expansion: draft.expansion,
    title: draft.title.trim(),
  };
}

export function stripLeadingDots(text: string): string {
  return text.replace(/^\.+/, "");
}

export function draftsEqual(a: PhraseDraft, b: PhraseDraft): boolean {
  const x = normaliseDraft(a);
  const y = normaliseDraft(b);
  return (
    x.key === y.key &&
    x.expansion === y.expansion &&
    x.title === y.title &&
    x.aliases.length === y.aliases.length &&
    x.aliases.every((alias, i) => alias === y.aliases[i])
  );
}

/** Favourites first; otherwise the library's own order. */
export function orderPhrases<T extends Pick<PhraseRecord, "favorite">>(phrases: readonly T[]): T[] {
  return [...phrases.filter((p) => p.favorite), ...phrases.filter((p) => !p.favorite)];
}

/** Text folded for search: lower case in the interface language, then compatibility-decomposed. */
export function foldForSearch(text: string, language: string): string {
  let lower: string;
  try {
    lower = text.toLocaleLowerCase(language);
  } catch {
    lower = text.toLowerCase();
  }
  return lower.normalize("NFKD");
}

/** Whether the phrase holds every word of the query in its trigger, spoken triggers, title or text. */
export function matchesQuery(phrase: Pick<PhraseRecord, "key" | "aliases" | "title" | "expansion">, query: string, language: string): boolean {
  const terms = foldForSearch(query, language).split(/\s+/).filter((term) => term !== "");
  if (terms.length === 0) return true;
  const haystack = foldForSearch([phrase.key ? `.${phrase.key}` : "", ...phrase.aliases, phrase.title, phrase.expansion].join("\n"), language);
  return terms.every((term) => haystack.includes(term));
}

/**
 * The row that takes the focus once `removed` leaves the list whose rows are
 * `rows` (their keys, top to bottom): the row after it, else the one before
 * it; null when it was the only row or not among them (the list itself takes
 * the focus then).
 */
export function rowAfterRemoval(rows: readonly string[], removed: string): string | null {
  const at = rows.indexOf(removed);
  if (at < 0) return null;
  return rows[at + 1] ?? rows[at - 1] ?? null;
}
