import { describe, expect, it } from "vitest";
import type { ImportAction, ImportConflict } from "../../shared/ipc/commands";
import { countFates, defaultAction, droppedAliases, fateOf, parseImportError } from "./importRules";

const conflict: ImportConflict = { existing_id: 7, existing_preview: "mine", keep_both_key: "fu2", replace_dropped_aliases: ["insert mine"] };
const fresh = { conflict: null, dropped_aliases: ["insert taken"] };
const clashing = { conflict, dropped_aliases: ["insert other"] };

describe("choices and their fates", () => {
  it("starts a clashing phrase at skip and a fresh one at import", () => {
    expect(defaultAction(fresh)).toBe("import");
    expect(defaultAction(clashing)).toBe("skip");
  });

  it.each<[string, typeof fresh | typeof clashing, ImportAction, string, string[]]>([
    ["fresh", fresh, "import", "add", ["insert taken"]],
    ["fresh", fresh, "skip", "skip", []],
    ["fresh", fresh, "keep_both", "add", ["insert taken"]],
    ["clashing", clashing, "import", "skip", []],
    ["clashing", clashing, "skip", "skip", []],
    ["clashing", clashing, "keep_both", "add", ["insert other"]],
    ["clashing", clashing, "replace", "replace", ["insert mine"]],
  ])("a %s phrase chosen %s is %s and loses %j", (_what, item, action, fate, lost) => {
    expect(fateOf(item, action)).toBe(fate);
    expect(droppedAliases(item, action)).toEqual(lost);
  });

  it("counts every phrase once, at its default when no choice was made", () => {
    // The last phrase has no choice yet and counts at its default, import.
    expect(countFates([clashing, clashing, fresh, fresh], ["keep_both", "replace", "skip"])).toEqual({ add: 2, replace: 1, skip: 1 });
    expect(countFates([clashing, clashing], [])).toEqual({ add: 0, replace: 0, skip: 2 });
  });
});

describe("import error texts", () => {
  it.each([
    ["import:stale", "stale", ""],
    ["import:fetch_failed|connection refused", "fetch_failed", "connection refused"],
    ["import:bad_pack|missing | field", "bad_pack", "missing | field"],
    ["import:teapot|short and stout", "unknown", "import:teapot|short and stout"],
    ["disk full", "unknown", "disk full"],
  ])("%j reads as %s with the detail %j", (text, code, detail) => {
    expect(parseImportError(text)).toEqual({ code, detail });
  });
});
