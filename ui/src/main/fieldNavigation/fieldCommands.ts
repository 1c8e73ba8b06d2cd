// The spoken field commands as the settings show them: the program checks and
// stores the lists; these rules say what the page sends and how it explains
// a refusal.
import type { FieldCommandIssue } from "../../shared/ipc/commands";

export type Direction = "next" | "previous";
export type Lists = { next: readonly string[]; previous: readonly string[] };

/** The most words a command may have, as the page tells the user. */
export const MAX_COMMAND_WORDS = 4;

export function wordCount(command: string): number {
  return command.split(/\s+/).filter(Boolean).length;
}

export function isOneWord(command: string): boolean {
  return wordCount(command) === 1;
}

/** The lists with `text` added, as typed, to one direction. */
export function withAdded(lists: Lists, direction: Direction, text: string): Lists {
  return { ...lists, [direction]: [...lists[direction], text] };
}

/** The lists with every occurrence of `command` taken out of one direction. */
export function withRemoved(lists: Lists, direction: Direction, command: string): Lists {
  return { ...lists, [direction]: lists[direction].filter((item) => item !== command) };
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}

/** Whether both lists already hold their defaults, item for item. */
export function atDefaults(lists: Lists, defaults: Lists): boolean {
  return sameList(lists.next, defaults.next) && sameList(lists.previous, defaults.previous);
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

/** The sentence that explains one issue; none for a kind the page does not know. */
export function issueText(issue: Pick<FieldCommandIssue, "kind" | "command" | "detail">, t: Translate): string | null {
  const command = issue.command;
  const detail = issue.detail ?? "";
  const key = "settings.fields.spoken.issues.";
  switch (issue.kind) {
    case "empty":
      return t(key + "empty");
    case "too_many_words":
      return t(key + "tooManyWords", { command, max: MAX_COMMAND_WORDS });
    case "too_many_commands":
      return t(key + "tooManyCommands", { max: detail });
    case "duplicate":
      return t(detail === "previous" ? key + "duplicatePrevious" : key + "duplicateNext", { command });
    case "common_word":
      return t(key + "commonWord", { command });
    case "punctuation_collision":
      return t(key + "punctuation", { command, detail });
    case "literal_escape":
      return t(key + "literal");
    case "phrase_collision":
      return t(key + "phrase", { command, detail });
    case "one_word":
      return t("settings.fields.spoken.oneWordWarning");
    default:
      return null;
  }
}
