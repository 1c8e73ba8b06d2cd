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
