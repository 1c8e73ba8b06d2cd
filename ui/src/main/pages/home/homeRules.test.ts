import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PhraseRecord, PhraseUsage } from "../../../shared/ipc/commands";
import { installIntlLikeJavaScriptCore } from "../../../testing/javascriptCoreIntl.mjs";
import type { SpeechKind } from "../../models/speechStatus";
import { footMicrophone, heroFor, historySavingOff, phraseLabel, sinceDate, timePhrase, topPhrases, weekFigures } from "./homeRules";

const phrase = (id: number, key: string, extra: Partial<PhraseRecord> = {}): PhraseRecord => ({
  id, key, aliases: [], expansion: `text ${id}`, title: "", favorite: false, ...extra,
});

describe("hero", () => {
  it.each<[SpeechKind, boolean, string, string, string | null]>([
    ["ready", true, "ready", "home.hero.ready.body", null],
    ["ready", false, "ready", "home.hero.ready.noShortcut", "setShortcut"],
    ["downloading", true, "busy", "home.hero.downloading.body", null],
    ["loading", true, "busy", "home.hero.preparing.body", null],
    ["preparing", false, "busy", "home.hero.preparing.body", null],
    ["missing", true, "error", "home.hero.missing.body", "fix"],
    ["error", true, "error", "home.hero.error.body", "fix"],
  ])("%s with shortcut %s: tone %s, body %s, action %s", (kind, shortcut, tone, body, action) => {
    const hero = heroFor(kind, shortcut);
    expect([hero.tone, hero.bodyKey, hero.action]).toEqual([tone, body, action]);
    expect(hero.keys).toBe(kind === "ready" && shortcut);
    expect(hero.progress).toBe(kind === "downloading");
  });
});

describe("phrase rows", () => {
  it("leads with the first spoken alias for a phrase without a key", () => {
    const [row] = topPhrases([phrase(1, "", { aliases: ["insert follow up", "follow up"], title: " Follow-up " })], null);
    expect(row).toEqual({ id: 1, trigger: "insert follow up", spoken: true, label: "Follow-up" });
  });

  it.each<[string, string, string]>([
    ["first non-empty line, trimmed", "\n   \n  Plan: rest  \nmore", "Plan: rest"],
    ["80 characters stay whole", "x".repeat(80), "x".repeat(80)],
    ["81 characters become 79 and an ellipsis", "y".repeat(81), `${"y".repeat(79)}…`],
    ["blanks before the cut are dropped", `${"z".repeat(77)}  tail end`, `${"z".repeat(77)}…`],
    ["no text at all", "  \n ", ""],
  ])("label: %s", (_name, expansion, label) => {
    expect(phraseLabel({ title: "", expansion })).toBe(label);
  });

  it("orders by use, then latest use, then library order, favourites first, five at most", () => {
    const phrases = [1, 2, 3, 4, 5, 6].map((id) => phrase(id, `p${id}`, { favorite: id === 6 }));
    const usage: PhraseUsage[] = [
      { phrase_id: 3, inserted_count: 5, last_inserted_at: 10 },
      { phrase_id: 2, inserted_count: 5, last_inserted_at: 20 },
      { phrase_id: 5, inserted_count: 1, last_inserted_at: 1 },
    ];
    expect(topPhrases(phrases, usage).map((row) => row.id)).toEqual([6, 2, 3, 5, 1]);
    expect(topPhrases(phrases, usage)[1]!.trigger).toBe(".p2");
  });

  it("keeps library order with favourites first when usage is off or empty", () => {
    const phrases = [phrase(1, "a"), phrase(2, "b", { favorite: true }), phrase(3, "c")];
    expect(topPhrases(phrases, null).map((row) => row.id)).toEqual([2, 1, 3]);
    expect(topPhrases(phrases, []).map((row) => row.id)).toEqual([2, 1, 3]);
  });
});

// Each engine with the way it writes 19 December 2026 in en-CA.
const ENGINES: [string, string, () => () => void][] = [
  ["this engine's Intl", "2026-12-19", () => () => {}],
  ["Intl as JavaScriptCore formats", "12/19/2026", installIntlLikeJavaScriptCore],
];

describe.each(ENGINES)("dates under %s", (_engine, canadian, installIntl) => {
  let restore = () => {};
  beforeEach(() => {
    restore = installIntl();
  });
  afterEach(() => restore());
  const t = (key: string, values?: Record<string, unknown>) => `${key.split(".").pop()}|${Object.values(values ?? {}).join("|")}`;
  // Local times (months counted from 1): the days are the user's calendar days.
  const local = (year: number, month: number, day: number, hour: number, minute = 0) => new Date(year, month - 1, day, hour, minute);
  const at = (...time: Parameters<typeof local>) => local(...time).getTime() / 1000;
  // Half past midnight on 10 March 2026.
  const now = local(2026, 3, 10, 0, 30);

  it.each<[string, number, Date, string]>([
    ["earlier today", at(2026, 3, 10, 0, 5), now, "today|12:05 AM"],
    ["23:59 the day before, under an hour ago", at(2026, 3, 9, 23, 59), now, "yesterday|11:59 PM"],
    ["two days ago", at(2026, 3, 8, 9, 7), now, "onDate|Mar 8|9:07 AM"],
    ["last year", at(2025, 12, 31, 18, 0), now, "onDate|Dec 31, 2025|6:00 PM"],
    ["yesterday across a month end", at(2026, 2, 28, 10, 0), local(2026, 3, 1, 8), "yesterday|10:00 AM"],
    ["yesterday across a year end", at(2025, 12, 31, 22, 0), local(2026, 1, 1, 8), "yesterday|10:00 PM"],
    ["the day before yesterday across a year end", at(2025, 12, 30, 22, 0), local(2026, 1, 1, 8), "onDate|Dec 30, 2025|10:00 PM"],
  ])("the latest dictation %s", (_name, timestamp, today, text) => {
    expect(timePhrase(timestamp, today, "en-US", t)).toBe(text);
  });

  it.each<[string, string | null]>([
    ["2026-03-06", "Mar 6"],
    ["2026-12-31", "Dec 31"],
    ["2026-02-31", null],
    ["2026-3-6", null],
    ["03/06/2026", null],
    ["", null],
  ])("counting since %j shows %j", (since, shown) => {
    expect(sinceDate(since, "en-US")).toBe(shown);
  });

  it(`writes a year-month-day date in en-CA as ${canadian}`, () => {
    const date = new Intl.DateTimeFormat("en-CA", { year: "numeric", month: "2-digit", day: "2-digit", timeZone: "UTC" }).format(new Date(Date.UTC(2026, 11, 19, 12)));
    expect(date).toBe(canadian);
  });
});

describe("settings and counts", () => {
  it.each<[Parameters<typeof historySavingOff>[0], boolean]>([
    [{ recording_retention_period: "preserve_limit", history_limit: 0 }, true],
    [{ history_limit: 0 }, true],
    [{ recording_retention_period: "preserve_limit", history_limit: 5 }, false],
    [{ recording_retention_period: "never", history_limit: 0 }, false],
    [null, false],
  ])("history saving off for %j: %s", (settings, off) => {
    expect(historySavingOff(settings)).toBe(off);
  });

  const summary = { enabled: true, first_recorded_day: "2026-03-01", window_start: "2026-03-04", counting_since: "2026-03-06", words_dictated: 1200, dictations: 14, phrases_inserted: 3 };
  it.each<[string, Parameters<typeof weekFigures>[0], ReturnType<typeof weekFigures>]>([
    ["counting began inside the window", summary, { words: 1200, dictations: 14, phrases: 3, since: "2026-03-06" }],
    ["counting began before it", { ...summary, counting_since: "2026-02-01" }, { words: 1200, dictations: 14, phrases: 3, since: null }],
    ["counting is off", { ...summary, enabled: false }, null],
    ["nothing was recorded yet", { ...summary, first_recorded_day: null }, null],
  ])("week figures when %s", (_name, input, figures) => {
    expect(weekFigures(input)).toEqual(figures);
  });

  it("names the selected microphone, and none for the default in any case", () => {
    expect([footMicrophone("USB Mic"), footMicrophone("Default"), footMicrophone("DEFAULT"), footMicrophone(""), footMicrophone(null)]).toEqual(["USB Mic", null, null, null, null]);
  });
});
