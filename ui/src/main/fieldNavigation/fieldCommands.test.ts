import { describe, expect, it } from "vitest";
import { i18n } from "../../shared/i18n/i18n";
import type { FieldCommandIssue } from "../../shared/ipc/commands";
import { atDefaults, isOneWord, issueText, withAdded, withRemoved, wordCount } from "./fieldCommands";

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);
const issue = (kind: string, command = "next", detail: string | null = null) => ({ kind: kind as FieldCommandIssue["kind"], command, detail });

describe("spoken field commands", () => {
  it.each<[string, number, boolean]>([
    ["next field", 2, false],
    ["  jump\tto   field  ", 3, false],
    ["skip", 1, true],
    ["   ", 0, false],
  ])("%j has %d words (one word: %s)", (command, words, one) => {
    expect(wordCount(command)).toBe(words);
    expect(isOneWord(command)).toBe(one);
  });

  it("adds the text as typed to one direction and removes every occurrence from one", () => {
    const lists = { next: ["next field", "go on", "next field"], previous: ["next field"] };
    expect(withAdded(lists, "previous", " back up ")).toEqual({ next: lists.next, previous: ["next field", " back up "] });
    expect(withRemoved(lists, "next", "next field")).toEqual({ next: ["go on"], previous: ["next field"] });
  });

  it("is at the defaults only with the same items in the same order", () => {
    const defaults = { next: ["next field"], previous: ["previous field", "back field"] };
    expect(atDefaults({ next: ["next field"], previous: ["previous field", "back field"] }, defaults)).toBe(true);
    expect(atDefaults({ next: ["next field"], previous: ["back field", "previous field"] }, defaults)).toBe(false);
    expect(atDefaults({ next: [], previous: defaults.previous }, defaults)).toBe(false);
  });

  it.each<[string, ReturnType<typeof issue>, string | null]>([
    ["too many words always names 4", issue("too_many_words", "go to the next blank", "7"), "“go to the next blank” is too long. Use 1 to 4 words."],
    ["too many commands names the detail", issue("too_many_commands", "x", "8"), "You can have up to 8 commands here. Remove one first."],
    ["a duplicate of a previous command", issue("duplicate", "back", "previous"), "“back” is already a command for the previous field."],
    ["any other duplicate is of a next command", issue("duplicate", "on", "elsewhere"), "“on” is already a command for the next field."],
    ["a duplicate without detail too", issue("duplicate", "on"), "“on” is already a command for the next field."],
    ["punctuation names the spoken punctuation", issue("punctuation_collision", "full stop", "."), "“full stop” is taken by spoken punctuation (“.”). Pick different words."],
    ["a clash with a phrase names its trigger", issue("phrase_collision", "follow up", "insert follow up"), "“follow up” clashes with your phrase trigger “insert follow up”. Pick different words or change the phrase."],
    ["empty", issue("empty", ""), "Type the words you want to say."],
    ["literal", issue("literal_escape", "literal next"), "Commands can't start with “literal”. That word lets you say punctuation words as words."],
    ["one word", issue("one_word", "skip"), "One-word commands can trigger by accident in normal speech."],
    ["an unknown kind shows nothing", issue("something_new"), null],
  ])("%s", (_name, given, text) => {
    expect(issueText(given, t)).toBe(text);
  });

  it("names the command as given, markup and all, in the common-word text", () => {
    expect(issueText(issue("common_word", "<b>next</b>"), t)).toContain("“<b>next</b> field”");
  });
});
