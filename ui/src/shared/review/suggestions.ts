// The proofreading panel's rules, apart from its drawing: which findings of
// the grammar check it keeps, the text that results from the accepted ones,
// the order the keyboard walks them in and what each key action does to the
// panel's state. Every offset counts Unicode code points, as the checker's do.
import type { ReviewKeyAction } from "./reviewKeys";

export type SuggestionCategory = "correctness" | "clarity";

/** The fields of a finding that the panel reads. */
export type Suggestion = {
  start: number;
  end: number;
  message: string;
  original: string;
  replacements: string[];
  rule: string;
  rule_label: string;
  category: SuggestionCategory;
  reason: string;
  confident: boolean;
};

export const CATEGORIES: readonly SuggestionCategory[] = ["correctness", "clarity"];
export const MAX_REPLACEMENTS = 3;

/**
 * The findings the panel shows: by start, and none that begins inside the
 * span of one kept before it, since two overlapping fixes cannot both apply.
 * A finding with nothing to offer is dropped without blocking the next.
 */
export function dropOverlappingSuggestions<S extends Suggestion>(suggestions: readonly S[]): S[] {
  // Array sort is stable: equal starts keep the checker's order.
  const sorted = [...suggestions].sort((a, b) => a.start - b.start);
  const kept: S[] = [];
  let lastEnd = 0;
  for (const suggestion of sorted) {
    if (suggestion.start < lastEnd || suggestion.replacements.length === 0) continue;
    kept.push(suggestion);
    lastEnd = suggestion.end;
  }
  return kept;
}

export function codePoints(text: string): string[] {
  return Array.from(text);
}

/** The text with every accepted, shown finding replaced by its first replacement. */
export function composeReviewResult(
  chars: readonly string[],
  issues: readonly Suggestion[],
  accepted: ReadonlySet<number>,
  ignored: ReadonlySet<number>,
): string {
  const chosen = issues
    .map((issue, index) => ({ issue, index }))
    .filter(({ index }) => accepted.has(index) && !ignored.has(index))
    .sort((a, b) => b.issue.start - a.issue.start);
  const out = [...chars];
  // From the last span to the first, so the offsets of the others stay valid.
  for (const { issue } of chosen) out.splice(issue.start, issue.end - issue.start, ...codePoints(issue.replacements[0] ?? ""));
  return out.join("");
}

/** A word the user's own list can take: letters, digits and hyphens, 1 to 60 UTF-16 units. */
export function canNeverFlag(word: string): boolean {
  return word.length >= 1 && word.length <= 60 && /^[\p{L}\p{N}-]+$/u.test(word);
}

/** The indexes the keyboard walks: correctness findings by start, then clarity ones, ignored ones left out. */
export function focusOrder(issues: readonly Suggestion[], ignored: ReadonlySet<number>): number[] {
  const order: number[] = [];
  for (const category of CATEGORIES) {
    const group = issues
      .map((issue, index) => ({ issue, index }))
      .filter(({ issue, index }) => issue.category === category && !ignored.has(index))
      .sort((a, b) => a.issue.start - b.issue.start);
    for (const { index } of group) order.push(index);
  }
  return order;
}

export type PanelStatus = "loading" | "ready" | "error";

export type PanelState<S extends Suggestion = Suggestion> = {
  status: PanelStatus;
  issues: S[];
  accepted: ReadonlySet<number>;
  ignored: ReadonlySet<number>;
  focused: number | null;
  menuFor: number | null;
};

/** The panel as an analysis leaves it: confident fixes accepted, the first of the order focused. */
export function readyState<S extends Suggestion>(reply: readonly S[]): PanelState<S> {
  const issues = dropOverlappingSuggestions(reply);
  const accepted = new Set<number>();
  issues.forEach((issue, index) => issue.confident && accepted.add(index));
  const order = focusOrder(issues, new Set());
  return { status: "ready", issues, accepted, ignored: new Set(), focused: order[0] ?? null, menuFor: null };
}

/** A focus that was ignored away moves to the first of the order. */
export function settleFocus<S extends Suggestion>(state: PanelState<S>): PanelState<S> {
  if (state.focused === null) return state;
  const order = focusOrder(state.issues, state.ignored);
  if (order.includes(state.focused)) return state;
  return { ...state, focused: order[0] ?? null };
}

export function toggle<S extends Suggestion>(state: PanelState<S>, index: number): PanelState<S> {
  const accepted = new Set(state.accepted);
  if (!accepted.delete(index)) accepted.add(index);
  return { ...state, accepted, focused: index };
}

/** Accepts `index`, with its replacement `choice` moved to the front first. */
export function choose<S extends Suggestion>(state: PanelState<S>, index: number, choice = 0): PanelState<S> {
  let issues = state.issues;
  if (choice !== 0) {
    const issue = issues[index]!;
    const picked = issue.replacements[choice]!;
    const replacements = [picked, ...issue.replacements.filter((_, at) => at !== choice)];
    issues = issues.map((other, at) => (at === index ? { ...other, replacements } : other));
  }
  return { ...state, issues, accepted: new Set(state.accepted).add(index), focused: index };
}

export function acceptAll<S extends Suggestion>(state: PanelState<S>, category: SuggestionCategory): PanelState<S> {
  const accepted = new Set(state.accepted);
  state.issues.forEach((issue, index) => {
    if (issue.category === category && !state.ignored.has(index)) accepted.add(index);
  });
  return { ...state, accepted };
}

export function setIgnored<S extends Suggestion>(state: PanelState<S>, indexes: readonly number[], hidden: boolean): PanelState<S> {
  const ignored = new Set(state.ignored);
  for (const index of indexes) {
    if (hidden) ignored.add(index);
    else ignored.delete(index);
  }
  return settleFocus({ ...state, ignored });
}

/** The shown findings whose offending text is `word`, whatever its letter case. */
export function sameWord(state: PanelState, word: string): number[] {
  const lower = word.toLowerCase();
  return state.issues.flatMap((issue, index) =>
    !state.ignored.has(index) && issue.original.toLowerCase() === lower ? [index] : [],
  );
}

/** The shown findings of `rule`. */
export function sameRule(state: PanelState, rule: string): number[] {
  return state.issues.flatMap((issue, index) => (!state.ignored.has(index) && issue.rule === rule ? [index] : []));
}

/** What a key action asks of the native side, beyond the panel's own state. */
export type PanelRequest = { kind: "neverFlag" | "mute"; index: number };

export type Dispatched<S extends Suggestion> = { state: PanelState<S>; handled: boolean; request?: PanelRequest };

/** Carries out a key action; `handled` tells the card whether it did anything. */
export function dispatchAction<S extends Suggestion>(state: PanelState<S>, action: ReviewKeyAction): Dispatched<S> {
  const unchanged = { state, handled: false };
  if (state.status !== "ready") return unchanged;
  switch (action.type) {
    case "move": {
      const order = focusOrder(state.issues, state.ignored);
      const n = order.length;
      const at = state.focused === null ? -1 : order.indexOf(state.focused);
      let next: number | null = null;
      if (n > 0) next = at < 0 ? (action.delta === 1 ? 0 : n - 1) : (at + action.delta + n) % n;
      return { state: { ...state, menuFor: null, focused: next === null ? null : order[next]! }, handled: next !== null };
    }
    case "toggle":
      return state.focused === null ? unchanged : { state: toggle(state, state.focused), handled: true };
    case "acceptGroup": {
      const category = state.focused === null ? "correctness" : state.issues[state.focused]!.category;
      return { state: acceptAll(state, category), handled: true };
    }
    case "openMenu":
      return state.focused === null ? unchanged : { state: { ...state, menuFor: state.focused }, handled: true };
    case "closeMenu":
      return { state: { ...state, menuFor: null }, handled: true };
    case "neverFlag":
      if (state.menuFor === null || !canNeverFlag(state.issues[state.menuFor]!.original)) return unchanged;
      return { state: { ...state, menuFor: null }, handled: true, request: { kind: "neverFlag", index: state.menuFor } };
    case "muteRule":
      if (state.menuFor === null) return unchanged;
      return { state: { ...state, menuFor: null }, handled: true, request: { kind: "mute", index: state.menuFor } };
    default:
      return unchanged;
  }
}
