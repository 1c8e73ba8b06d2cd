import { describe, expect, it } from "vitest";
import { applyHistoryChange, entryTime, nextCursor, playedFraction, playerTime, type HistoryChange } from "./historyRules";

type Row = { id: number; text: string };
const rows: Row[] = [
  { id: 9, text: "newest" },
  { id: 7, text: "older" },
];

describe("history list", () => {
  it.each<[string, HistoryChange<Row> | null, Row[]]>([
    ["an added entry goes on top", { action: "added", entry: { id: 10, text: "new" } }, [{ id: 10, text: "new" }, ...rows]],
    ["an added entry already shown moves to the top once", { action: "added", entry: { id: 7, text: "again" } }, [{ id: 7, text: "again" }, rows[0]!]],
    ["an updated entry replaces its row in place", { action: "updated", entry: { id: 7, text: "retried" } }, [rows[0]!, { id: 7, text: "retried" }]],
    ["an update of an entry not shown adds nothing", { action: "updated", entry: { id: 3, text: "x" } }, rows],
    ["deleted is not used here", { action: "deleted", id: 9 }, rows],
    ["toggled is not used here", { action: "toggled", id: 9 }, rows],
    ["no payload changes nothing", null, rows],
  ])("%s", (_name, change, expected) => {
    expect(applyHistoryChange(rows, change)).toEqual(expected);
  });

  it("continues from the last shown entry, also after one was added on top", () => {
    expect(nextCursor(rows)).toBe(7);
    expect(nextCursor(applyHistoryChange(rows, { action: "added", entry: { id: 10, text: "" } }))).toBe(7);
    expect(nextCursor([])).toBeNull();
  });
});

describe("times", () => {
  it.each<[unknown, string, string]>([
    [1_700_000_000, "en", "November 14, 2023 at 10:13 PM"],
    [1_700_000_000, "de", "14. November 2023 um 22:13"],
    ["soon", "en", "soon"],
    [Number.NaN, "en", "NaN"],
    [1e20, "en", "100000000000000000000"],
  ])("entry time %j in %s reads %j", (timestamp, locale, text) => {
    expect(entryTime(timestamp, locale, "UTC")).toBe(text);
  });

  it.each<[number, string]>([
    [0, "0:00"],
    [5.99, "0:05"],
    [65, "1:05"],
    [600.2, "10:00"],
    [Number.POSITIVE_INFINITY, "0:00"],
    [Number.NaN, "0:00"],
  ])("player time %d reads %s", (seconds, text) => {
    expect(playerTime(seconds)).toBe(text);
  });

  it.each<[number, number, number]>([
    [0, 10, 0],
    [5, 10, 0.5],
    [9.91, 10, 1],
    [3, Number.POSITIVE_INFINITY, 0],
    [3, 0, 0],
  ])("position %d of %d fills %d", (position, duration, fraction) => {
    expect(playedFraction(position, duration)).toBeCloseTo(fraction, 10);
  });
});
