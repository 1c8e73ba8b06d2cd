import { describe, expect, it } from "vitest";
import {
  canNeverFlag,
  codePoints,
  composeReviewResult,
  dispatchAction,
  dropOverlappingSuggestions,
  focusOrder,
  readyState,
  setIgnored,
  type PanelState,
  type Suggestion,
} from "./suggestions";

function finding(start: number, end: number, over: Partial<Suggestion> = {}): Suggestion {
  return {
    start,
    end,
    message: "",
    original: "",
    replacements: ["x"],
    rule: "R",
    rule_label: "Rule",
    category: "correctness",
    reason: "",
    confident: false,
    ...over,
  };
}

describe("overlapping findings", () => {
  const tag = (s: Suggestion) => s.message;
  it.each<[string, Suggestion[], string[]]>([
    [
      "the same start: the earlier in the reply stays",
      [finding(4, 8, { message: "first" }), finding(4, 6, { message: "second" })],
      ["first"],
    ],
    [
      "one starting where the kept one ends stays",
      [finding(0, 4, { message: "a" }), finding(4, 6, { message: "b" })],
      ["a", "b"],
    ],
    [
      "one starting inside the kept one goes, whatever its kind or confidence",
      [finding(0, 4, { message: "a" }), finding(3, 6, { message: "b", category: "clarity", confident: true })],
      ["a"],
    ],
    [
      "no replacements: never shown, and it blocks nothing after it",
      [finding(0, 10, { message: "empty", replacements: [] }), finding(2, 4, { message: "b" })],
      ["b"],
    ],
    [
      "sorted by start, whatever the reply's order",
      [finding(10, 12, { message: "late" }), finding(0, 2, { message: "early" }), finding(5, 6, { message: "mid" })],
      ["early", "mid", "late"],
    ],
    [
      "an empty span does not block the next",
      [finding(3, 3, { message: "insert" }), finding(3, 5, { message: "word" })],
      ["insert", "word"],
    ],
  ])("%s", (_name, reply, kept) => {
    expect(dropOverlappingSuggestions(reply).map(tag)).toEqual(kept);
  });
});

describe("the result text", () => {
  // "teh cat sat on teh mat": two misspellings and a doubled word.
  const text = "teh cat sat sat on teh mat";
  const issues = [
    finding(0, 3, { replacements: ["the"] }),
    finding(8, 12, { replacements: [""] }),
    finding(19, 22, { replacements: ["the", "tea"] }),
  ];
  it.each<[string, number[], number[], string]>([
    ["nothing accepted: the text unchanged", [], [], text],
    ["one accepted", [0], [], "the cat sat sat on teh mat"],
    ["an empty replacement deletes the span", [1], [], "teh cat sat on teh mat"],
    ["all accepted", [0, 1, 2], [], "the cat sat on the mat"],
    ["all accepted in another order", [2, 0, 1], [], "the cat sat on the mat"],
    ["an ignored one is not applied", [0, 1, 2], [2], "the cat sat on teh mat"],
  ])("%s", (_name, accepted, ignored, result) => {
    expect(composeReviewResult(codePoints(text), issues, new Set(accepted), new Set(ignored))).toBe(result);
  });

  it("counts code points, so a character beyond the basic plane shifts nothing", () => {
    // The emoji is two UTF-16 units but one code point: "recieve" starts at 2.
    const emoji = "\u{1F600} recieve \u{1F4DD} it";
    const spans = [finding(2, 9, { replacements: ["receive"] }), finding(10, 11, { replacements: ["note:"] })];
    expect(composeReviewResult(codePoints(emoji), spans, new Set([0, 1]), new Set())).toBe("\u{1F600} receive note: it");
  });
});

describe("words the user's own list takes", () => {
  it.each<[string, boolean]>([
    ["metoprolol", true],
    ["COVID-19", true],
    ["Müller", true],
    ["x", true],
    ["", false],
    ["two words", false],
    ["don't", false],
    ["a".repeat(60), true],
    ["a".repeat(61), false],
    ["dose.", false],
  ])("%j: %s", (word, takes) => {
    expect(canNeverFlag(word)).toBe(takes);
  });
});

// Three correctness findings and one clarity finding, the clarity one first in the text.
const reply = [
  finding(20, 24, { original: "teh", rule: "spell" }),
  finding(0, 5, { original: "utilize", category: "clarity", rule: "wordy", confident: false }),
  finding(8, 11, { original: "Teh", rule: "spell", confident: true }),
  finding(30, 33, { original: "pt", rule: "abbrev" }),
];

describe("the panel after an analysis", () => {
  it("accepts the confident fixes and focuses the first correctness finding", () => {
    const state = readyState(reply);
    // Kept in order of start: utilize(0), Teh(1), teh(2), pt(3).
    expect(state.issues.map((s) => s.original)).toEqual(["utilize", "Teh", "teh", "pt"]);
    expect([...state.accepted]).toEqual([1]);
    expect(focusOrder(state.issues, state.ignored)).toEqual([1, 2, 3, 0]);
    expect(state.focused).toBe(1);
  });

  it("moves the focus to the first of the order when the focused one is ignored, and to none when all are", () => {
    let state: PanelState = { ...readyState(reply), focused: 3 };
    state = setIgnored(state, [3], true);
    expect(state.focused).toBe(1);
    state = setIgnored(state, [0, 1, 2], true);
    expect(state.focused).toBeNull();
    expect(dispatchAction(state, { type: "toggle" }).handled).toBe(false);
    expect(dispatchAction(state, { type: "openMenu" }).handled).toBe(false);
    expect(dispatchAction(state, { type: "move", delta: 1 })).toMatchObject({ handled: false, state: { focused: null } });
  });
});

describe("key actions on the panel", () => {
  const ready = readyState(reply);
  type Expect = { handled: boolean; focused?: number | null; menuFor?: number | null; accepted?: number[]; request?: unknown };
  it.each<[string, Partial<PanelState>, Parameters<typeof dispatchAction>[1], Expect]>([
    ["move on from the last wraps to the first", { focused: 0 }, { type: "move", delta: 1 }, { handled: true, focused: 1 }],
    ["move back from the first wraps to the last", { focused: 1 }, { type: "move", delta: -1 }, { handled: true, focused: 0 }],
    ["move back with no focus goes to the last", { focused: null }, { type: "move", delta: -1 }, { handled: true, focused: 0 }],
    ["move on with no focus goes to the first", { focused: null }, { type: "move", delta: 1 }, { handled: true, focused: 1 }],
    ["a move closes the menu", { focused: 2, menuFor: 2 }, { type: "move", delta: 1 }, { handled: true, focused: 3, menuFor: null }],
    ["toggle accepts the focused", { focused: 2 }, { type: "toggle" }, { handled: true, accepted: [1, 2] }],
    ["toggle un-accepts the focused", { focused: 1 }, { type: "toggle" }, { handled: true, accepted: [] }],
    ["the group of the focused", { focused: 0 }, { type: "acceptGroup" }, { handled: true, accepted: [1, 0] }],
    ["with no focus, the correctness group", { focused: null }, { type: "acceptGroup" }, { handled: true, accepted: [1, 2, 3] }],
    ["the menu opens on the focused", { focused: 3 }, { type: "openMenu" }, { handled: true, menuFor: 3 }],
    ["close the menu", { menuFor: 3 }, { type: "closeMenu" }, { handled: true, menuFor: null }],
    ["never flag asks for the word", { menuFor: 2 }, { type: "neverFlag" }, { handled: true, menuFor: null, request: { kind: "neverFlag", index: 2 } }],
    ["never flag without a menu", { menuFor: null }, { type: "neverFlag" }, { handled: false }],
    ["turn off asks for the rule", { menuFor: 0 }, { type: "muteRule" }, { handled: true, request: { kind: "mute", index: 0 } }],
    ["turn off without a menu", { menuFor: null }, { type: "muteRule" }, { handled: false }],
    ["the card's own actions are refused", {}, { type: "apply" }, { handled: false }],
    ["nothing while checking", { status: "loading" }, { type: "move", delta: 1 }, { handled: false, focused: 1 }],
    ["nothing after a failed check", { status: "error" }, { type: "acceptGroup" }, { handled: false, accepted: [1] }],
  ])("%s", (_name, from, action, expected) => {
    const result = dispatchAction({ ...ready, ...from }, action);
    expect(result.handled).toBe(expected.handled);
    if (expected.focused !== undefined) expect(result.state.focused).toBe(expected.focused);
    if (expected.menuFor !== undefined) expect(result.state.menuFor).toBe(expected.menuFor);
    if (expected.accepted) expect([...result.state.accepted]).toEqual(expected.accepted);
    expect(result.request).toEqual(expected.request);
  });

  it("never flags only a word the list can take", () => {
    const phrase = readyState([finding(0, 9, { original: "follow up" }), finding(10, 15, { original: "don't" })]);
    expect(dispatchAction({ ...phrase, menuFor: 0 }, { type: "neverFlag" })).toMatchObject({ handled: false, state: { menuFor: 0 } });
    expect(dispatchAction({ ...phrase, menuFor: 1 }, { type: "neverFlag" }).handled).toBe(false);
    expect(dispatchAction({ ...phrase, menuFor: 1 }, { type: "muteRule" }).handled).toBe(true);
  });
});
