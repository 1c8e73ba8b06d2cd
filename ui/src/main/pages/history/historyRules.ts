// The History page's rules apart from its elements: how the list follows the
// program's history events, and how times read.

export const PAGE_SIZE = 30;

type Identified = { id: number };

/** What the program reports of one change to the history. */
export type HistoryChange<E extends Identified> =
  | { action: "added"; entry: E }
  | { action: "updated"; entry: E }
  | { action: "deleted"; id: number }
  | { action: "toggled"; id: number };

/** The list after one event: a new entry goes on top, an updated one replaces its row; the page ignores the rest. */
export function applyHistoryChange<E extends Identified>(entries: readonly E[], change: HistoryChange<E> | null | undefined): readonly E[] {
  if (!change) return entries;
  if (change.action === "added") return [change.entry, ...entries.filter((entry) => entry.id !== change.entry.id)];
  if (change.action === "updated") return entries.map((entry) => (entry.id === change.entry.id ? change.entry : entry));
  return entries;
}

/** The cursor of the next page: the id of the last entry shown. */
export function nextCursor(entries: readonly Identified[]): number | null {
  return entries.length ? entries[entries.length - 1]!.id : null;
}

/** An entry's date and time in the interface language; a value that is no time shows as it is. */
export function entryTime(timestamp: unknown, locale: string, timeZone?: string): string {
  const seconds = typeof timestamp === "number" ? timestamp : Number.NaN;
  const date = new Date(seconds * 1000);
  if (!Number.isFinite(seconds) || Number.isNaN(date.getTime())) return String(timestamp);
  return new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "long",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    ...(timeZone ? { timeZone } : {}),
  }).format(date);
}

/** A player time as m:ss; a time that is not finite shows 0:00. */
export function playerTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** How much of the position slider is filled: all of it once less than 0.1 s remains. */
export function playedFraction(position: number, duration: number): number {
  if (!Number.isFinite(duration) || duration <= 0) return 0;
  if (duration - position < 0.1) return 1;
  return Math.min(1, Math.max(0, position / duration));
}
