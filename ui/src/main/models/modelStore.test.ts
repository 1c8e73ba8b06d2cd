import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands } from "../../shared/ipc/commands";
import { modelProgram } from "../../testing/modelProgram";
import { model } from "../../testing/modelRecords";
import { ModelStore } from "./modelStore";

async function started(options: { now?: () => number; toast?: (title: string) => void } = {}) {
  const store = new ModelStore(commands, options);
  await store.initialize();
  return store;
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("model store", () => {
  it("loads the list and the current model, and takes the engine's state from the loaded model", async () => {
    modelProgram({ models: [model("a", { is_downloaded: true }), model("b")], current: "a", loaded: "a" });
    const store = await started();
    expect(store.current).toMatchObject({ currentModel: "a", loading: false, initialized: true, engine: "loaded" });
    expect(store.current.models.map((m) => m.id)).toEqual(["a", "b"]);

    modelProgram({ models: [], current: "a", loaded: "other" });
    expect((await started()).current.engine).toBe("unloaded");
  });

  it("takes an engine error from the status reply, but never over an event that came first", async () => {
    const refused = modelProgram({ models: [], current: "" }, (call) =>
      call.command === "get_transcription_model_status" ? Promise.reject("no engine") : undefined,
    );
    expect((await started()).current).toMatchObject({ engine: "error", engineError: "no engine" });

    // The status reply is held back until a "loading_started" event has arrived.
    let release!: (value: unknown) => void;
    const fake = modelProgram({ models: [], current: "" }, (call) =>
      call.command === "get_transcription_model_status" ? new Promise((resolve) => (release = resolve)) : undefined,
    );
    const store = new ModelStore(commands);
    const initialised = store.initialize();
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    fake.deliver("model-state-changed", { event_type: "loading_started", model_id: "a", model_name: null, error: null });
    release(null);
    await initialised;
    expect(store.current.engine).toBe("loading");
    expect(refused.commands()).toContain("get_transcription_model_status");
  });

  it("follows the engine's events and reloads after each", async () => {
    const fake = modelProgram({ models: [], current: "" });
    const store = await started();
    const states: [string, string | null][] = [];
    for (const [event_type, error] of [
      ["loading_started", null],
      ["loading_failed", "corrupt file"],
      ["loading_failed", null],
      ["selection_changed", null],
      ["loading_completed", null],
      ["unloaded", null],
    ] as const) {
      fake.deliver("model-state-changed", { event_type, model_id: "a", model_name: null, error });
      states.push([store.current.engine, store.current.engineError]);
    }
    expect(states).toEqual([
      ["loading", null],
      ["error", "corrupt file"],
      ["error", "Failed to load model"],
      ["error", "Failed to load model"], // a type it does not know leaves the state
      ["loaded", null],
      ["unloaded", null],
    ]);
    await settle();
    expect(fake.commands().filter((c) => c === "get_available_models").length).toBe(1 + 6);
  });

  it("keeps a download the list no longer reports while it still has progress", async () => {
    const programState = { models: [model("a", { is_downloading: true }), model("b"), model("c")], current: "" };
    const fake = modelProgram(programState);
    const store = await started();
    expect([...store.current.downloading]).toEqual(["a"]);

    fake.deliver("model-download-progress", { model_id: "b", downloaded: 10, total: 100, percentage: 10 });
    await store.download("c"); // starts with a zero progress record
    expect([...store.current.downloading].sort()).toEqual(["a", "c"]);
    programState.models = [model("a"), model("b"), model("c", { is_downloading: false })];
    await store.loadModels();
    // "a" had no progress of its own; "b" had progress but was never downloading here.
    expect([...store.current.downloading]).toEqual(["c"]);
  });

  it("offers a refused download again, however it was refused", async () => {
    for (const refusal of [() => Promise.reject("disk full"), () => Promise.reject(new Error("gone"))]) {
      modelProgram({ models: [model("a")], current: "" }, (call) => (call.command === "download_model" ? refusal() : undefined));
      const store = await started();
      const seen: boolean[] = [];
      store.subscribe((state) => seen.push(state.downloading.has("a")));
      await store.download("a");
      expect(seen[0]).toBe(true);
      expect(store.current.downloading.has("a")).toBe(false);
      expect(store.current.progress).toEqual({});
    }
  });

  it("selects a finished download half a second later, unless a dictation records", async () => {
    for (const recording of [false, true]) {
      vi.useFakeTimers();
      const fake = modelProgram({ models: [model("a")], current: "" }, (call) => (call.command === "is_recording" ? recording : undefined));
      const store = await started();
      await store.download("a");
      fake.deliver("model-download-progress", { model_id: "a", downloaded: 50, total: 100, percentage: 50 });
      fake.deliver("model-download-complete", "a");
      expect(store.current.downloading.has("a")).toBe(false);
      expect(store.current.progress).toEqual({});
      await vi.advanceTimersByTimeAsync(499);
      expect(fake.commands()).not.toContain("is_recording");
      await vi.advanceTimersByTimeAsync(1);
      expect(fake.commands().includes("set_active_model")).toBe(!recording);
      expect(store.current.currentModel).toBe(recording ? "" : "a");
      vi.useRealTimers();
    }
  });

  it("shows a failed download's error and forgets the download", async () => {
    const toasts: string[] = [];
    const fake = modelProgram({ models: [model("a")], current: "" });
    const store = await started({ toast: (title) => toasts.push(title) });
    await store.download("a");
    fake.deliver("model-verification-started", "a");
    fake.deliver("model-download-failed", { model_id: "a", error: "checksum mismatch" });
    expect(toasts).toEqual(["checksum mismatch"]);
    expect([store.current.downloading.has("a"), store.current.verifying.has("a")]).toEqual([false, false]);
  });

  it("measures each download's speed from its progress events", async () => {
    let now = 0;
    const fake = modelProgram({ models: [model("a")], current: "" });
    const store = await started({ now: () => now });
    const MB = 1_048_576;
    for (const [at, bytes] of [
      [0, 0],
      [400, 3 * MB],
      [1000, 3 * MB],
    ]) {
      now = at!;
      fake.deliver("model-download-progress", { model_id: "a", downloaded: bytes, total: 100 * MB, percentage: 1 });
    }
    expect(store.current.stats.a!.speed).toBeCloseTo(3);
    expect(store.current.progress.a!.downloaded).toBe(3 * MB);
  });

  it("cancels, deletes and selects only when the program agrees", async () => {
    let refuse = true;
    const fake = modelProgram({ models: [model("a", { is_downloaded: true })], current: "" }, (call) =>
      refuse && ["cancel_download", "delete_model", "set_active_model"].includes(call.command) ? Promise.reject("no") : undefined,
    );
    const store = await started();
    await store.download("a");
    const before = fake.calls.length;
    await store.cancel("a");
    expect(await store.select("a")).toBe(false);
    await store.remove("a");
    expect(store.current.downloading.has("a")).toBe(true);
    expect(store.current.currentModel).toBe("");
    expect(fake.commands().slice(before)).toEqual(["cancel_download", "set_active_model", "delete_model"]);

    refuse = false;
    await store.cancel("a");
    expect(await store.select("a")).toBe(true);
    expect([store.current.downloading.has("a"), store.current.currentModel]).toEqual([false, "a"]);
  });

  it("marks verifying and extracting from their events, and counts a first-run download already running", async () => {
    const fake = modelProgram({ models: [], current: "" }, (call) =>
      call.command === "get_default_model_status"
        ? { installed: false, shipped: false, downloading: true, downloaded_bytes: 300, total_bytes: 1000, source_host: "h" }
        : undefined,
    );
    const store = await started();
    expect(store.current.defaultProgress).toEqual({ downloaded: 300, total: 1000 });
    fake.deliver("default-model-progress", { downloaded: 600, total: 1000 });
    expect(store.current.defaultProgress).toEqual({ downloaded: 600, total: 1000 });
    fake.deliver("model-extraction-started", "x");
    fake.deliver("model-verification-started", "y");
    expect([[...store.current.extracting], [...store.current.verifying]]).toEqual([["x"], ["y"]]);
    fake.deliver("model-extraction-failed", { model_id: "x", error: "bad archive" });
    fake.deliver("model-verification-completed", "y");
    expect([store.current.extracting.size, store.current.verifying.size]).toEqual([0, 0]);
  });
});
