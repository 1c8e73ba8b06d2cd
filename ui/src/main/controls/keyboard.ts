// The keyboard rules of the controls, apart from the elements they move.

/**
 * How far an arrow key moves the choice of a segmented control: Right and Down
 * go on, Left and Up go back, with Left and Right swapped in right-to-left
 * text; any other key does not move it.
 */
export function segmentStep(key: string, rtl: boolean): -1 | 0 | 1 {
  switch (key) {
    case "ArrowDown":
      return 1;
    case "ArrowUp":
      return -1;
    case "ArrowRight":
      return rtl ? -1 : 1;
    case "ArrowLeft":
      return rtl ? 1 : -1;
    default:
      return 0;
  }
}

/** `index` moved by `step` among `count` options, wrapping at both ends. */
export function wrapIndex(index: number, step: number, count: number): number {
  return (((index + step) % count) + count) % count;
}

/**
 * Where Tab (or Shift+Tab) takes the focus inside a dialog: from the dialog
 * itself or from outside its list to the first (last); from the last (first)
 * around to the first (last); none when nothing inside can take it, so the
 * dialog keeps it; and none between two ends, where the browser's own order holds.
 */
export function trappedFocus<T>(focusable: readonly T[], current: T | null, backwards: boolean): T | "keep" | undefined {
  if (focusable.length === 0) return "keep";
  const first = focusable[0]!;
  const last = focusable[focusable.length - 1]!;
  const at = current === null ? -1 : focusable.indexOf(current);
  if (at === -1) return backwards ? last : first;
  if (backwards && at === 0) return last;
  if (!backwards && at === focusable.length - 1) return first;
  return undefined;
}

/** What a dropdown shows to the keyboard: whether its list is open and which option is marked. */
export type ListState = { open: boolean; active: number };

/** An option as the keys see it. */
export type ListOption = { label: string; disabled?: boolean };

/**
 * What a key does to a dropdown: the state after it, the option it chooses
 * (when it chooses one) and whether the key is used up; an unused key keeps
 * its browser meaning (Tab still moves the focus on after choosing).
 */
export type ListKeyOutcome = { state: ListState; choose?: number; handled: boolean };

/** Letters typed within this long of each other search as one word. */
export const TYPE_AHEAD_PAUSE_MS = 500;

/** The words typed so far to jump to an option, and when the last letter came. */
export type TypeAhead = { text: string; at: number };

function firstEnabled(options: readonly ListOption[], from: number, step: 1 | -1): number {
  for (let index = from; index >= 0 && index < options.length; index += step) {
    if (!options[index]!.disabled) return index;
  }
  return -1;
}

/** The option the list opens on: the chosen one, else the first that can be chosen. */
export function openingIndex(options: readonly ListOption[], selected: number): number {
  if (selected >= 0 && selected < options.length && !options[selected]!.disabled) return selected;
  return firstEnabled(options, 0, 1);
}

/**
 * The option typed letters lead to. Letters typed close together spell the
 * start of a label; the same letter again and again steps through the labels
 * starting with it, as a native select does. Searching starts after the marked
 * option for a fresh letter and at it while a word grows, wrapping around;
 * -1 when nothing matches.
 */
export function typeAheadMatch(options: readonly ListOption[], active: number, typed: string): number {
  if (typed === "" || options.length === 0) return -1;
  const lower = typed.toLocaleLowerCase();
  const repeated = [...lower].every((char) => char === lower[0]);
  const words = [lower, ...(repeated && lower.length > 1 ? [lower[0]!] : [])];
  for (const word of words) {
    const fresh = word.length === 1;
    const start = active < 0 ? 0 : fresh ? active + 1 : active;
    for (let offset = 0; offset < options.length; offset += 1) {
      const index = (start + offset) % options.length;
      const option = options[index]!;
      if (!option.disabled && option.label.toLocaleLowerCase().startsWith(word)) return index;
    }
  }
  return -1;
}

/** The typed word after one more letter at time `now`: a pause starts a new word. */
export function typeAheadAfter(previous: TypeAhead, char: string, now: number): TypeAhead {
  const text = now - previous.at <= TYPE_AHEAD_PAUSE_MS ? previous.text + char : char;
  return { text, at: now };
}

/**
 * A key on a dropdown's button, as a select-only combobox takes it. Closed,
 * the arrows, Enter and Space open the list on the chosen option (Home and End
 * on the first and last); open, the arrows, Home and End mark another option
 * without wrapping, Enter and Space choose the marked one and close, Tab
 * chooses it and moves on, Escape closes choosing nothing. `typed` is the
 * word typed ahead so far including this key when the key is a letter: such
 * a key marks the option it leads to (opening the list), and Space while a
 * word is typed is part of the word.
 */
export function listKey(
  event: { key: string; altKey?: boolean; ctrlKey?: boolean; metaKey?: boolean },
  state: ListState,
  options: readonly ListOption[],
  selected: number,
  typed = "",
): ListKeyOutcome {
  const unhandled: ListKeyOutcome = { state, handled: false };
  if (event.ctrlKey || event.metaKey) return unhandled;
  const { key } = event;
  const open = (active: number): ListKeyOutcome => ({ state: { open: true, active }, handled: true });
  const last = firstEnabled(options, options.length - 1, -1);
  const letter = key.length === 1 && (key !== " " || typed.length > 1);
  if (letter) {
    const found = typeAheadMatch(options, state.open ? state.active : selected, typed);
    return open(found === -1 ? (state.open ? state.active : openingIndex(options, selected)) : found);
  }
  if (!state.open) {
    switch (key) {
      case "ArrowDown":
      case "ArrowUp":
      case "Enter":
      case " ":
        return open(openingIndex(options, selected));
      case "Home":
        return open(firstEnabled(options, 0, 1));
      case "End":
        return open(last);
      default:
        return unhandled;
    }
  }
  const closed: ListState = { open: false, active: state.active };
  const chosen = state.active >= 0 && state.active < options.length && !options[state.active]!.disabled ? state.active : undefined;
  const choosing = (handled: boolean): ListKeyOutcome => (chosen === undefined ? { state: closed, handled } : { state: closed, choose: chosen, handled });
  switch (key) {
    case "ArrowDown": {
      if (event.altKey) return { state, handled: true };
      const next = firstEnabled(options, state.active + 1, 1);
      return open(next === -1 ? state.active : next);
    }
    case "ArrowUp": {
      if (event.altKey) return choosing(true);
      const previous = state.active < 0 ? last : firstEnabled(options, state.active - 1, -1);
      return open(previous === -1 ? state.active : previous);
    }
    case "Home":
      return open(firstEnabled(options, 0, 1));
    case "End":
      return open(last);
    case "Enter":
    case " ":
      return choosing(true);
    case "Tab":
      return choosing(false);
    case "Escape":
      return { state: closed, handled: true };
    default:
      return unhandled;
  }
}
