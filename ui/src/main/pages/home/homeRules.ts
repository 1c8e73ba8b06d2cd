// Home's rules apart from its elements: the hero for the speech status, the
// most used phrases, when the latest dictation was, and this week's figures.
import type { PhraseRecord, PhraseUsage, UsageSummary } from "../../../shared/ipc/commands";
import type { SpeechKind } from "../../models/speechStatus";

export type HeroTone = "ready" | "busy" | "error";

export type Hero = {
  tone: HeroTone;
  titleKey: string;
  heroTitleKey: string;
  bodyKey: string;
  /** The shortcut drawn as key caps. */
  keys: boolean;
  progress: boolean;
  action: "setShortcut" | "fix" | null;
};

export function heroFor(kind: SpeechKind, hasShortcut: boolean): Hero {
  switch (kind) {
    case "ready":
      return {
        tone: "ready",
        titleKey: "home.title.ready",
        heroTitleKey: "home.hero.ready.title",
        bodyKey: hasShortcut ? "home.hero.ready.body" : "home.hero.ready.noShortcut",
        keys: hasShortcut,
        progress: false,
        action: hasShortcut ? null : "setShortcut",
      };
    case "downloading":
      return { tone: "busy", titleKey: "home.title.busy", heroTitleKey: "home.hero.downloading.title", bodyKey: "home.hero.downloading.body", keys: false, progress: true, action: null };
    case "loading":
    case "preparing":
      return { tone: "busy", titleKey: "home.title.busy", heroTitleKey: "home.hero.preparing.title", bodyKey: "home.hero.preparing.body", keys: false, progress: false, action: null };
    case "missing":
      return { tone: "error", titleKey: "home.title.error", heroTitleKey: "home.hero.missing.title", bodyKey: "home.hero.missing.body", keys: false, progress: false, action: "fix" };
    case "error":
      return { tone: "error", titleKey: "home.title.error", heroTitleKey: "home.hero.error.title", bodyKey: "home.hero.error.body", keys: false, progress: false, action: "fix" };
  }
}

export const MAX_ROWS = 5;
const LABEL_LIMIT = 80;

export type PhraseRow = { id: number; trigger: string; spoken: boolean; label: string };

/** The label of a phrase: its title, else the first non-empty line of its text, cut to 80 characters. */
export function phraseLabel(phrase: Pick<PhraseRecord, "title" | "expansion">): string {
  const title = phrase.title.trim();
  if (title) return title;
  const line = phrase.expansion.split(/\r?\n/).map((part) => part.trim()).find((part) => part !== "") ?? "";
  const characters = [...line];
  if (characters.length <= LABEL_LIMIT) return line;
  return `${characters.slice(0, LABEL_LIMIT - 1).join("").trimEnd()}…`;
}

export function phraseRow(phrase: PhraseRecord): PhraseRow {
  const spoken = phrase.key === "";
  return { id: phrase.id, trigger: spoken ? (phrase.aliases[0] ?? "") : `.${phrase.key}`, spoken, label: phraseLabel(phrase) };
}

/** The rows Home shows: most used first when usage is known, favourites before the rest, five at most. */
export function topPhrases(phrases: readonly PhraseRecord[], usage: readonly PhraseUsage[] | null): PhraseRow[] {
  let ordered = [...phrases];
  if (usage && usage.length > 0) {
    const byId = new Map(usage.map((entry) => [entry.phrase_id, entry]));
    const position = new Map(phrases.map((phrase, index) => [phrase.id, index]));
    ordered.sort((a, b) => {
      const ua = byId.get(a.id);
      const ub = byId.get(b.id);
      return (
        (ub?.inserted_count ?? 0) - (ua?.inserted_count ?? 0) ||
        (ub?.last_inserted_at ?? 0) - (ua?.last_inserted_at ?? 0) ||
        position.get(a.id)! - position.get(b.id)!
      );
    });
  }
  ordered = [...ordered.filter((phrase) => phrase.favorite), ...ordered.filter((phrase) => !phrase.favorite)];
  return ordered.slice(0, MAX_ROWS).map(phraseRow);
}

type CalendarDay = { year: number; month: number; day: number };

const calendarDay = (date: Date): CalendarDay => ({ year: date.getFullYear(), month: date.getMonth(), day: date.getDate() });
const sameDay = (a: CalendarDay, b: CalendarDay) => a.year === b.year && a.month === b.month && a.day === b.day;

/**
 * When the latest dictation was: today, yesterday, or a date (with the year
 * when it is not this one), always with the time. The days are compared as
 * numbers of the local calendar: formatted dates differ between the web
 * views' locale data, so none is ever read back.
 */
export function timePhrase(timestamp: number, now: Date, locale: string, t: (key: string, values?: Record<string, unknown>) => string): string {
  const when = new Date(timestamp * 1000);
  const time = new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit" }).format(when);
  const that = calendarDay(when);
  const today = calendarDay(now);
  // The day before, with the month and year rolled back where it needs.
  const yesterday = calendarDay(new Date(today.year, today.month, today.day - 1));
  if (sameDay(that, today)) return t("home.recent.today", { time });
  if (sameDay(that, yesterday)) return t("home.recent.yesterday", { time });
  const year = that.year === today.year ? {} : { year: "numeric" as const };
  const date = new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", ...year }).format(when);
  return t("home.recent.onDate", { date, time });
}

/**
 * The day counting began ("YYYY-MM-DD", a local date of the program's) as
 * short month and day; none for a text that is not such a date.
 */
export function sinceDate(since: string, locale: string): string | null {
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(since);
  if (!parts) return null;
  const [year, month, day] = [Number(parts[1]), Number(parts[2]), Number(parts[3])];
  // Noon UTC, formatted in UTC: the same calendar day in every zone.
  const date = new Date(Date.UTC(year, month - 1, day, 12));
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return new Intl.DateTimeFormat(locale, { month: "short", day: "numeric", timeZone: "UTC" }).format(date);
}

/** Whether dictations are kept at all. */
export function historySavingOff(settings: { recording_retention_period?: string | null; history_limit?: number | null } | null): boolean {
  return (settings?.recording_retention_period ?? "preserve_limit") === "preserve_limit" && settings?.history_limit === 0;
}

export type WeekFigures = { words: number; dictations: number; phrases: number; since: string | null };

/** This week's figures, when counting is on and has started; the since date only when counting began inside the window. */
export function weekFigures(summary: Partial<UsageSummary> | null): WeekFigures | null {
  if (!summary?.enabled || !summary.first_recorded_day) return null;
  const since = summary.counting_since && summary.window_start && summary.counting_since >= summary.window_start ? summary.counting_since : null;
  return { words: summary.words_dictated ?? 0, dictations: summary.dictations ?? 0, phrases: summary.phrases_inserted ?? 0, since };
}

/** The microphone the foot names; the system's default reads as "default input". */
export function footMicrophone(selected: string | null | undefined): string | null {
  if (!selected || selected.toLowerCase() === "default") return null;
  return selected;
}
