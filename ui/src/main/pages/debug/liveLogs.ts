// The live log view's buffers and texts.

export const MAX_LOG_ENTRIES = 1000;
export const FOLLOW_SLACK_PX = 24;

export type LogEntry = { seq: number; level: number; time: string; message: string };

/** Appends, keeping the newest MAX_LOG_ENTRIES. */
export function appendCapped(list: readonly LogEntry[], added: readonly LogEntry[]): LogEntry[] {
  const joined = [...list, ...added];
  return joined.length > MAX_LOG_ENTRIES ? joined.slice(joined.length - MAX_LOG_ENTRIES) : joined;
}

export function levelTag(level: number): string {
  return ["TRACE", "DEBUG", "INFO", "WARN", "ERROR"][level - 1] ?? "LOG";
}

/** HH:MM:SS in local time. */
export function clockTime(date: Date): string {
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map((n) => String(n).padStart(2, "0")).join(":");
}

export function copyText(entries: readonly LogEntry[]): string {
  return entries.map((entry) => `${entry.time} ${levelTag(entry.level)} ${entry.message}`).join("\n");
}

/** Whether the view counts as scrolled to its end. */
export function atBottom(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - scrollTop - clientHeight < FOLLOW_SLACK_PX;
}
