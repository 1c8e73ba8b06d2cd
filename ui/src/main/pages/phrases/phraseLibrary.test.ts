import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CommandResult, PhraseIssue, PhraseRecord } from "../../../shared/ipc/commands";
import { AUTOSAVE_MS, NEW, PhraseLibrary, type PhraseCommands } from "./phraseLibrary";
import { orderPhrases } from "./phraseRules";

const ok = <T>(data: T): CommandResult<T> => ({ status: "ok", data });
const refused = <T>(error: string): CommandResult<T> => ({ status: "error", error });

const record = (id: number, fields: Partial<PhraseRecord> = {}): PhraseRecord => ({
  id,
  key: `k${id}`,
  aliases: [],
  expansion: `text ${id}`,
  title: "",
  favorite: false,
  ...fields,
});

/** A program holding `library`, whose stores answer at once unless the test holds them back. */
function program(library: PhraseRecord[]) {
  let nextId = 100;
  const stored: { key: string; aliases: string[]; expansion: string; title: string | null }[] = [];
  let gate: Promise<void> | null = null;
  let issues: PhraseIssue[] = [];
  const storeReply = async (id: number, key: string, aliases: string[], expansion: string, title: string | null) => {
    stored.push({ key, aliases, expansion, title });
    if (gate) await gate;
    const saved = { id, key, aliases, expansion, title: title ?? "", favorite: false };
    library = library.some((p) => p.id === id) ? library.map((p) => (p.id === id ? saved : p)) : [...library, saved];
    return ok(saved);
  };
  const commands = {
    getPhrases: vi.fn(async () => ok(structuredClone(library))),
    checkPhrase: vi.fn(async () => ok(issues)),
    addPhrase: vi.fn((key: string, aliases: string[], expansion: string, title: string | null) => storeReply(nextId++, key, aliases, expansion, title)),
    updatePhrase: vi.fn((id: number, key: string, aliases: string[], expansion: string, title: string | null) => storeReply(id, key, aliases, expansion, title)),
    deletePhrase: vi.fn(async (): Promise<CommandResult<null>> => ok(null)),
    setPhraseFavorite: vi.fn(async (): Promise<CommandResult<null>> => ok(null)),
  } satisfies PhraseCommands;
  return {
    commands,
    stored,
    setIssues: (next: PhraseIssue[]) => (issues = next),
    /** Holds every store until the returned function is called. */
    hold: () => {
      let release!: () => void;
      gate = new Promise((resolve) => (release = resolve));
      return () => {
        gate = null;
        release();
      };
    },
  };
}

async function loaded(list: PhraseRecord[]) {
  const fake = program(list);
  const library = new PhraseLibrary(fake.commands);
  await library.load();
  return { fake, library };
}

/** Lets timers and the replies they wait for run. */
const pass = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("autosave", () => {
  it("stores one save 600 ms after the last of a stream of keystrokes", async () => {
    const { fake, library } = await loaded([record(1)]);
    library.select("1");
    for (let typed = 1; typed <= 20; typed++) {
      library.edit("1", "expansion", "x".repeat(typed));
      await pass(100);
    }
    expect(fake.commands.updatePhrase).not.toHaveBeenCalled();
    expect(library.view.states.get("1")).toEqual({ kind: "pending" });
    await pass(AUTOSAVE_MS - 100);
    expect(fake.stored).toEqual([{ key: "k1", aliases: [], expansion: "x".repeat(20), title: "" }]);
    expect(library.view.states.has("1")).toBe(false);
    expect(library.isUnsaved("1")).toBe(false);
  });

  it("saves an edit made during a save exactly once more, right after it", async () => {
    const { fake, library } = await loaded([record(1)]);
    library.select("1");
    library.edit("1", "expansion", "first");
    const release = fake.hold();
    await pass(AUTOSAVE_MS);
    expect(library.view.states.get("1")).toEqual({ kind: "saving" });
    library.edit("1", "expansion", "second");
    await pass(AUTOSAVE_MS * 3); // its timer fires while the first save still runs
    expect(fake.stored.map((s) => s.expansion)).toEqual(["first"]);
    release();
    await pass(0);
    await pass(AUTOSAVE_MS * 3);
    expect(fake.stored.map((s) => s.expansion)).toEqual(["first", "second"]);
    expect(library.view.phrases?.[0]?.expansion).toBe("second");
  });

  it("keeps independent timers for different phrases", async () => {
    const { fake, library } = await loaded([record(1), record(2)]);
    library.edit("1", "title", "one");
    await pass(400);
    library.edit("2", "title", "two");
    await pass(200);
    expect(fake.stored.map((s) => s.title)).toEqual(["one"]);
    await pass(400);
    expect(fake.stored.map((s) => s.title)).toEqual(["one", "two"]);
  });

  it.each([
    ["a blank text", { key: "fu", expansion: "  " }, { kind: "needsText" }],
    ["no trigger", { key: "", aliasesText: " , ", expansion: "text" }, { kind: "needsTrigger" }],
  ])("does not create a phrase with %s", async (_what, draft, state) => {
    const { fake, library } = await loaded([]);
    library.startNew();
    for (const [field, value] of Object.entries(draft)) library.edit(NEW, field as "key", value);
    await pass(AUTOSAVE_MS);
    expect(fake.commands.addPhrase).not.toHaveBeenCalled();
    expect(library.view.states.get(NEW)).toEqual(state);
    expect(library.view.drafts.get(NEW)?.expansion).toBe(draft.expansion);
  });

  it("stops at an error of the trigger check and shows it, but stores past a warning", async () => {
    const { fake, library } = await loaded([record(1)]);
    const issue = (severity: "error" | "warning"): PhraseIssue => ({ kind: "common_word", severity, trigger: "the", detail: null });
    fake.setIssues([issue("error")]);
    library.edit("1", "aliasesText", "the");
    await pass(AUTOSAVE_MS);
    expect(library.view.states.get("1")).toEqual({ kind: "invalid" });
    expect(fake.commands.updatePhrase).not.toHaveBeenCalled();
    fake.setIssues([issue("warning")]);
    library.edit("1", "aliasesText", "the, insert the");
    await pass(AUTOSAVE_MS);
    expect(fake.stored.map((s) => s.aliases)).toEqual([["the", "insert the"]]);
    expect(library.view.issues.get("1")).toEqual([issue("warning")]);
  });

  it.each([
    ["phrase:invalid", { kind: "invalid" }],
    ["database is locked", { kind: "failed", error: "database is locked" }],
  ])("keeps the draft when the store answers %j", async (error, state) => {
    const { fake, library } = await loaded([record(1)]);
    fake.commands.updatePhrase.mockResolvedValueOnce(refused(error));
    library.edit("1", "expansion", "kept");
    await pass(AUTOSAVE_MS);
    expect(library.view.states.get("1")).toEqual(state);
    expect(library.draftFor("1").expansion).toBe("kept");
    expect(library.isUnsaved("1")).toBe(true);
    expect(library.view.phrases?.[0]?.expansion).toBe("text 1");
  });

  it("treats a failed trigger check as no issues", async () => {
    const { fake, library } = await loaded([record(1)]);
    fake.commands.checkPhrase.mockRejectedValueOnce(new Error("gone"));
    library.edit("1", "key", "fu");
    await pass(AUTOSAVE_MS);
    expect(fake.stored.map((s) => s.key)).toEqual(["fu"]);
  });
});

describe("the new phrase", () => {
  it("becomes a numbered phrase in one step, selection, draft and issues with it", async () => {
    const { fake, library } = await loaded([record(1)]);
    library.startNew();
    library.edit(NEW, "key", "..fu");
    library.edit(NEW, "expansion", "Follow up in [n] weeks");
    const release = fake.hold();
    await pass(AUTOSAVE_MS);
    library.edit(NEW, "title", "Follow-up"); // typed on while the first save runs
    release();
    await pass(0);
    expect(fake.stored[0]).toEqual({ key: "fu", aliases: [], expansion: "Follow up in [n] weeks", title: null });
    expect(library.view.selected).toBe("100");
    expect(library.view.drafts.has(NEW)).toBe(false);
    expect(library.view.issues.has("100")).toBe(true);
    await pass(0);
    expect(fake.commands.updatePhrase).toHaveBeenCalledWith(100, "fu", [], "Follow up in [n] weeks", "Follow-up");
    expect(fake.commands.addPhrase).toHaveBeenCalledTimes(1);
  });

  it("is forgotten when left empty, and kept as a draft when left with text", async () => {
    const { library } = await loaded([record(1)]);
    library.startNew();
    library.select("1");
    expect(library.view.drafts.has(NEW)).toBe(false);
    library.startNew();
    library.edit(NEW, "expansion", "half");
    library.select("1");
    await pass(0);
    expect(library.view.drafts.get(NEW)?.expansion).toBe("half");
    expect(library.view.states.get(NEW)).toEqual({ kind: "needsTrigger" });
  });
});

describe("selection", () => {
  it("saves a pending edit at once when another phrase is selected", async () => {
    const { fake, library } = await loaded([record(1), record(2)]);
    library.select("1");
    library.edit("1", "title", "now");
    library.select("2");
    await pass(0);
    expect(fake.stored.map((s) => s.title)).toEqual(["now"]);
    // Saved and no longer selected: nothing of it is left as a draft.
    expect(library.view.drafts.has("1")).toBe(false);
  });

  it("moves from a phrase that vanished to the first one shown, favourites first", async () => {
    const { library } = await loaded([record(1), record(2), record(3, { favorite: true })]);
    library.select("9");
    library.edit("9", "title", "stale");
    expect(library.keepValidSelection(orderPhrases(library.view.phrases!))).toBe(true);
    expect(library.view.selected).toBe("3");
    expect(library.view.drafts.has("9")).toBe(false);
    expect(library.keepValidSelection(orderPhrases(library.view.phrases!))).toBe(false);
  });

  it("falls back to the new draft, then to nothing, in an empty library", async () => {
    const { library } = await loaded([]);
    library.startNew();
    library.edit(NEW, "title", "x");
    expect(library.keepValidSelection([])).toBe(false);
    expect(library.view.selected).toBe(NEW);
    library.forget(NEW);
    library.keepValidSelection([]);
    expect(library.view.selected).toBe(null);
  });

  it("drops drafts the stored phrases caught up with on a reload, and keeps one still being typed", async () => {
    const { library } = await loaded([record(1), record(2)]);
    library.edit("1", "title", "typing");
    await pass(AUTOSAVE_MS);
    library.select("1");
    library.edit("2", "title", "new title");
    library.edit("2", "title", "");
    await library.load();
    expect(library.view.drafts.has("2")).toBe(true);
    await pass(AUTOSAVE_MS);
    await library.load();
    expect(library.view.drafts.has("2")).toBe(false);
  });
});

describe("favourite and delete", () => {
  it("shows a star at once and takes it back when the program refuses", async () => {
    const { fake, library } = await loaded([record(1)]);
    let answer!: (reply: CommandResult<null>) => void;
    fake.commands.setPhraseFavorite.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const toggled = library.toggleFavorite(1);
    expect(library.view.phrases?.[0]?.favorite).toBe(true);
    answer(refused("read-only"));
    expect(await toggled).toBe("read-only");
    expect(library.view.phrases?.[0]?.favorite).toBe(false);
  });

  it("moves a deleted selection to the first remaining phrase, and leaves all as it was on a refusal", async () => {
    const { fake, library } = await loaded([record(1), record(2), record(3, { favorite: true })]);
    library.select("3");
    fake.commands.deletePhrase.mockResolvedValueOnce(refused("busy"));
    expect(await library.remove("3", orderPhrases(library.view.phrases!))).toBe("busy");
    expect(library.view.phrases?.map((p) => p.id)).toEqual([1, 2, 3]);
    expect(library.view.selected).toBe("3");
    expect(await library.remove("3", orderPhrases(library.view.phrases!))).toBe(null);
    expect(library.view.phrases?.map((p) => p.id)).toEqual([1, 2]);
    expect(library.view.selected).toBe("1");
  });
});
