import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatElapsed } from "./elapsed";
import type { AppSettings } from "../shared/ipc/commands";
import { OverlayModel, preferencesFrom, type OverlayServices, type SettingsReply } from "./overlayState";

type Deferred<T> = { promise: Promise<T>; resolve(value: T): void };
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const SETTINGS: SettingsReply = {
  status: "ok",
  // Only what a showing reads; the rest of the record does not matter here.
  data: {
    overlay_position: "top",
    push_to_talk: true,
    bindings: { transcribe: { current_binding: "ctrl+shift+space" }, next_field: { current_binding: "ctrl+]" } },
  } as unknown as AppSettings,
};

// The program's side of the page, recording what the page asked of it.
function services(overrides: Partial<OverlayServices> = {}) {
  const asked: string[] = [];
  const note =
    <T,>(name: string, value: T) =>
    () => {
      asked.push(name);
      return Promise.resolve(value);
    };
  const all: OverlayServices = {
    readSettings: note("settings", SETTINGS),
    syncLanguage: note("language", undefined),
    cancel: note("cancel", undefined),
    showMainWindow: note("main window", null),
    openSection: (section) => note(`open ${section}`, undefined)(),
    hideWindow: note("hide window", undefined),
    ...overrides,
  };
  return { all, asked };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("showing", () => {
  it("reads the settings and aligns the language first, then resets what a new dictation resets", async () => {
    const { all, asked } = services();
    const model = new OverlayModel(all);
    await model.show("streaming");
    model.streamText({ committed: "Patient stable", tentative: " follow" });
    model.streamPhase({ phase: "working", kind: "polishing" });
    model.level([1, 1]);
    model.phraseInserted({ label: "Follow up", fields: 1 });
    const before = model.snapshot().generation;

    await model.show("recording");
    const shown = model.snapshot();
    expect(asked).toEqual(["settings", "language", "settings", "language"]);
    expect(shown).toMatchObject({
      visible: true,
      state: "recording",
      committed: "",
      tentative: "",
      phase: "listening",
      workKind: "transcribing",
      elapsed: 0,
      notice: null,
      generation: before + 1,
      preferences: { position: "top", pushToTalk: true, finishKeys: ["Ctrl", "Shift", "Space"], nextFieldKeys: ["Ctrl", "]"] },
    });
    expect(shown.levels).toEqual(new Array(16).fill(0));
  });

  it("a showing applies only once the language is aligned, so the card never shows in the old language", async () => {
    const language = deferred<void>();
    const model = new OverlayModel(services({ syncLanguage: () => language.promise }).all);
    const showing = model.show("streaming");
    await vi.advanceTimersByTimeAsync(0);
    expect(model.snapshot()).toMatchObject({ visible: false, generation: 0 });
    language.resolve();
    await showing;
    expect(model.snapshot()).toMatchObject({ visible: true, state: "streaming", generation: 1 });
  });

  it("the language is aligned with the settings the showing read, or with none when the read failed", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const given: unknown[] = [];
    let read: () => Promise<SettingsReply> = () => Promise.resolve(SETTINGS);
    const model = new OverlayModel(
      services({
        readSettings: () => read(),
        syncLanguage: (settings) => {
          given.push(settings);
          return Promise.reject(new Error("no locale"));
        },
      }).all,
    );
    await model.show("recording");
    read = () => Promise.reject(new Error("the road is gone"));
    await model.show("streaming");
    expect(given).toEqual([SETTINGS, null]);
    // A failed alignment does not hold the card back.
    expect(model.snapshot()).toMatchObject({ visible: true, state: "streaming" });
  });

  it("finishing and polishing change the card in place; every other state makes it anew", async () => {
    const model = new OverlayModel(services().all);
    const generations: number[] = [];
    for (const state of ["recording", "transcribing", "processing", "hint", "error", "streaming", "mystery"]) {
      await model.show(state);
      generations.push(model.snapshot().generation);
    }
    expect(generations).toEqual([1, 1, 1, 2, 3, 4, 5]);
  });

  it("a working state keeps the live text and levels it had", async () => {
    const model = new OverlayModel(services().all);
    await model.show("recording");
    model.level(new Array(16).fill(1));
    await model.show("transcribing");
    expect(model.snapshot().levels[0]).toBeCloseTo(0.3, 10);
  });

  it.each([
    ["an error reply", () => Promise.resolve<SettingsReply>({ status: "error", error: "store unreadable" })],
    ["a rejected read", () => Promise.reject(new Error("the road is gone"))],
  ])("%s keeps the preferences of the last showing", async (_case, failing) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    let read: () => Promise<SettingsReply> = () => Promise.resolve(SETTINGS);
    const model = new OverlayModel(services({ readSettings: () => read() }).all);
    await model.show("recording");
    read = failing;
    await model.show("streaming");
    expect(model.snapshot()).toMatchObject({ state: "streaming", visible: true, preferences: { position: "top", pushToTalk: true } });
  });

  it("the first showing without settings: bottom, pressed twice, no keys", async () => {
    const model = new OverlayModel(services({ readSettings: () => Promise.resolve({ status: "error", error: "x" }) }).all);
    await model.show("recording");
    expect(model.snapshot().preferences).toEqual({ position: "bottom", pushToTalk: false, finishKeys: [], nextFieldKeys: [] });
    // A hand-edited record may hold what its type does not allow.
    const odd = { overlay_position: "left", bindings: { transcribe: {} } } as unknown as AppSettings;
    expect(preferencesFrom(odd)).toEqual({
      position: "bottom",
      pushToTalk: false,
      finishKeys: [],
      nextFieldKeys: [],
    });
  });

  it("showings apply in the order they came, even when a later read finishes first", async () => {
    const reads: Deferred<SettingsReply>[] = [];
    const model = new OverlayModel(
      services({
        readSettings: () => {
          const read = deferred<SettingsReply>();
          reads.push(read);
          return read.promise;
        },
      }).all,
    );
    const first = model.show("streaming");
    const second = model.show("error");
    await vi.waitFor(() => expect(reads).toHaveLength(1));
    // The second read may not even start before the first showing has applied.
    reads[0]!.resolve(SETTINGS);
    await first;
    expect(model.snapshot().state).toBe("streaming");
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    reads[1]!.resolve(SETTINGS);
    await second;
    expect(model.snapshot().state).toBe("error");
  });

  // The program fades the card, then hides its window 300 ms later unless it
  // showed the overlay again; the page must end up showing the new card.
  it("a hide followed within the fade by a new showing leaves the new card shown", async () => {
    const read = deferred<SettingsReply>();
    const model = new OverlayModel(services({ readSettings: () => read.promise }).all);
    const shownBefore = model.show("recording");
    read.resolve(SETTINGS);
    await shownBefore;
    model.hide();
    expect(model.snapshot().visible).toBe(false);
    const again = model.show("recording");
    // An event that arrives while the showing reads its settings is applied before it.
    model.hide();
    vi.advanceTimersByTime(100);
    await again;
    expect(model.snapshot()).toMatchObject({ visible: true, state: "recording", generation: 2 });
    vi.advanceTimersByTime(300);
    expect(model.snapshot().visible).toBe(true);
  });

  it("a hide keeps the card's content while it fades", async () => {
    const model = new OverlayModel(services().all);
    await model.show("streaming");
    model.streamText({ committed: "kept", tentative: "" });
    model.hide();
    expect(model.snapshot()).toMatchObject({ visible: false, state: "streaming", committed: "kept" });
  });
});

describe("hints", () => {
  it.each([
    ["a bare key", "noField", { key: "noField" }, 1600],
    ["an object without a time", { key: "reviewNoIssues" }, { key: "reviewNoIssues" }, 1600],
    ["an object with a count and time", { key: "reviewApplied", count: 3, ms: 2600 }, { key: "reviewApplied", count: 3 }, 2600],
  ])("%s lasts its time exactly", (_case, payload, hint, ms) => {
    const model = new OverlayModel(services().all);
    model.showHint(payload);
    vi.advanceTimersByTime(ms - 1);
    expect(model.snapshot().hint).toEqual(hint);
    vi.advanceTimersByTime(1);
    expect(model.snapshot().hint).toBeNull();
  });

  it("a second hint replaces the first and restarts the time; a showing leaves it", async () => {
    const model = new OverlayModel(services().all);
    model.showHint("noField");
    vi.advanceTimersByTime(1000);
    model.showHint({ key: "reviewApplied", count: 1, ms: 2600 });
    await model.show("hint");
    vi.advanceTimersByTime(2599);
    expect(model.snapshot().hint).toEqual({ key: "reviewApplied", count: 1 });
    vi.advanceTimersByTime(1);
    expect(model.snapshot()).toMatchObject({ hint: null, state: "hint" });
  });

  it.each([null, 7, { count: 2 }])("ignores a payload without a key: %j", (payload) => {
    const model = new OverlayModel(services().all);
    model.showHint("noField");
    model.showHint(payload);
    expect(model.snapshot().hint).toEqual({ key: "noField" });
  });
});

describe("phrase notices", () => {
  it("the 25th committed character after a notice clears it, the 24th does not", async () => {
    const model = new OverlayModel(services().all);
    await model.show("streaming");
    model.streamText({ committed: "Follow up", tentative: "" });
    model.phraseInserted({ label: "Follow up", fields: 2 });
    model.streamText({ committed: "Follow up" + "x".repeat(24), tentative: "a long tentative text" });
    expect(model.snapshot().notice).toEqual({ label: "Follow up", fields: 2 });
    model.streamText({ committed: "Follow up" + "x".repeat(25), tentative: "" });
    expect(model.snapshot().notice).toBeNull();
    // Its timer went with it: a later notice keeps its own full time.
    vi.advanceTimersByTime(3000);
    model.phraseInserted({ label: "Twice daily", fields: 0 });
    vi.advanceTimersByTime(4499);
    expect(model.snapshot().notice).toEqual({ label: "Twice daily", fields: 0 });
    vi.advanceTimersByTime(1);
    expect(model.snapshot().notice).toBeNull();
  });

  it("a new dictation's showing clears a notice and its timer", async () => {
    const model = new OverlayModel(services().all);
    model.phraseInserted({ label: "Follow up", fields: 1 });
    vi.advanceTimersByTime(4000);
    await model.show("streaming");
    model.phraseInserted({ fields: 3 });
    vi.advanceTimersByTime(1000);
    expect(model.snapshot().notice).toEqual({ label: null, fields: 3 });
  });

  it("ignores a payload that is not an object", () => {
    const model = new OverlayModel(services().all);
    model.phraseInserted("Follow up");
    model.phraseInserted(null);
    expect(model.snapshot().notice).toBeNull();
  });
});

describe("streaming clock", () => {
  it("counts while listening on a shown live card, stops while working or hidden, and starts at 0 again", async () => {
    const model = new OverlayModel(services().all);
    await model.show("streaming");
    expect(formatElapsed(model.snapshot().elapsed)).toBe("0:00");
    vi.advanceTimersByTime(3665 * 1000);
    expect(formatElapsed(model.snapshot().elapsed)).toBe("61:05");
    model.streamPhase({ phase: "working" });
    vi.advanceTimersByTime(5000);
    expect(model.snapshot().elapsed).toBe(3665);
    model.streamPhase({ phase: "listening" });
    vi.advanceTimersByTime(2000);
    model.hide();
    vi.advanceTimersByTime(5000);
    expect(model.snapshot().elapsed).toBe(3667);
    await model.show("streaming");
    vi.advanceTimersByTime(1000);
    expect(model.snapshot().elapsed).toBe(1);
    await model.show("recording");
    vi.advanceTimersByTime(5000);
    expect(model.snapshot().elapsed).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a phase keeps the work kind unless it names one", async () => {
    const model = new OverlayModel(services().all);
    await model.show("streaming");
    model.streamPhase({ phase: "working", kind: "polishing" });
    model.streamPhase({ phase: "working", kind: "" });
    expect(model.snapshot()).toMatchObject({ phase: "working", workKind: "polishing" });
  });
});

describe("levels, errors and actions", () => {
  it("a reading of 8 bands keeps 16 running levels; a missing reading decays them all", async () => {
    const model = new OverlayModel(services().all);
    await model.show("recording");
    model.level(new Array(16).fill(1));
    model.level(new Array(8).fill(1));
    const levels = model.snapshot().levels;
    expect(levels).toHaveLength(16);
    expect(levels[0]).toBeCloseTo(1 - 0.7 * 0.7, 10);
    expect(levels[15]).toBeCloseTo(0.3 * 0.7, 10);
    // What a render holds is a copy: changing it does not reach the running value.
    model.snapshot().levels[15] = 99;
    model.level(undefined);
    expect(model.snapshot().levels[15]).toBeCloseTo(0.3 * 0.7 * 0.7, 10);
  });

  it.each([
    [{ kind: "microphone_permission_denied" }, "microphone_permission_denied"],
    [{}, "unknown"],
    [null, "unknown"],
  ])("error %j keeps the kind %s", (payload, kind) => {
    const model = new OverlayModel(services().all);
    model.error(payload);
    expect(model.snapshot().errorKind).toBe(kind);
  });

  it("choosing a microphone opens the main window's general section, then dismisses", async () => {
    const { all, asked } = services();
    const model = new OverlayModel(all);
    await model.show("error");
    await model.chooseMicrophone();
    expect(asked.slice(2)).toEqual(["main window", "open general", "hide window"]);
    expect(model.snapshot().visible).toBe(false);
  });

  it("every failure on the way still dismisses the card", async () => {
    const { all, asked } = services({
      showMainWindow: () => Promise.reject(new Error("refused")),
      hideWindow: () => Promise.reject(new Error("refused")),
    });
    const model = new OverlayModel(all);
    await model.show("error");
    await model.chooseMicrophone();
    expect(model.snapshot().visible).toBe(false);
    expect(asked).not.toContain("open general");
  });

  it("the close button asks for a cancel and leaves the card to the program's hide", async () => {
    const { all, asked } = services();
    const model = new OverlayModel(all);
    await model.show("recording");
    model.cancel();
    expect(asked).toContain("cancel");
    expect(model.snapshot().visible).toBe(true);
  });

  it("tells its listener once per change, and nothing after dispose", async () => {
    const model = new OverlayModel(services().all);
    const heard = vi.fn();
    model.subscribe(heard);
    await model.show("streaming");
    model.level([0.5]);
    expect(heard).toHaveBeenCalledTimes(2);
    model.dispose();
    model.level([0.5]);
    vi.advanceTimersByTime(5000);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(0);
  });
});
