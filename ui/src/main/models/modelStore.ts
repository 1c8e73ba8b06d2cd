// The main window's one mirror of the program's speech models and of the
// speech engine: the model list, the current model, the downloads with their
// progress and speed, and the engine's state. Pages read it and act through
// it (select, download, cancel, delete, rescan). Events and replies can
// arrive in any order, so a reloaded list keeps a download that still has
// progress, and the engine state asked for at start is taken only while no
// event has set it.
import type { Commands, DownloadProgress, ModelInfo, ModelStateEvent } from "../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../shared/ipc/core";
import { showErrorToast } from "../shell/toasts";
import { nextDownloadStats, type DownloadStats } from "./modelFacts";
import type { ByteProgress, EngineState } from "./speechStatus";

export type ModelStoreState = {
  models: ModelInfo[];
  currentModel: string;
  downloading: ReadonlySet<string>;
  verifying: ReadonlySet<string>;
  extracting: ReadonlySet<string>;
  progress: Readonly<Record<string, DownloadProgress>>;
  stats: Readonly<Record<string, DownloadStats>>;
  loading: boolean;
  initialized: boolean;
  rescanning: boolean;
  engine: EngineState;
  engineError: string | null;
  /** The default model's first-run download, while one was seen. */
  defaultProgress: ByteProgress | null;
};

export type ModelStoreOptions = {
  now?: () => number;
  /** Shows a failed download's error. */
  toast?: (title: string) => void;
};

/** After a finished download the model is taken into use this much later, unless a dictation records. */
const SELECT_AFTER_DOWNLOAD_MS = 500;

const without = <T>(set: ReadonlySet<T>, item: T): ReadonlySet<T> => {
  if (!set.has(item)) return set;
  const next = new Set(set);
  next.delete(item);
  return next;
};
const withItem = <T>(set: ReadonlySet<T>, item: T): ReadonlySet<T> => (set.has(item) ? set : new Set(set).add(item));
const omit = <V>(record: Readonly<Record<string, V>>, key: string): Readonly<Record<string, V>> => {
  if (!(key in record)) return record;
  const { [key]: _dropped, ...rest } = record;
  return rest;
};

function idOf(payload: unknown): string | null {
  if (typeof payload === "string") return payload;
  if (payload && typeof payload === "object" && typeof (payload as { model_id?: unknown }).model_id === "string")
    return (payload as { model_id: string }).model_id;
  return null;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class ModelStore {
  private state: ModelStoreState = {
    models: [],
    currentModel: "",
    downloading: new Set(),
    verifying: new Set(),
    extracting: new Set(),
    progress: {},
    stats: {},
    loading: true,
    initialized: false,
    rescanning: false,
    engine: "unknown",
    engineError: null,
    defaultProgress: null,
  };
  private readonly subscribers = new Set<(state: ModelStoreState) => void>();
  private initialising: Promise<void> | undefined;
  private unlisteners: Promise<UnlistenFn>[] = [];
  private readonly now: () => number;
  private readonly toast: (title: string) => void;

  constructor(
    private readonly commands: Commands,
    options: ModelStoreOptions = {},
  ) {
    this.now = options.now ?? (() => Date.now());
    this.toast = options.toast ?? ((title) => showErrorToast(title));
  }

  get current(): ModelStoreState {
    return this.state;
  }

  subscribe(subscriber: (state: ModelStoreState) => void): () => void {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  }

  private set(change: Partial<ModelStoreState>): void {
    this.state = { ...this.state, ...change };
    for (const subscriber of [...this.subscribers]) subscriber(this.state);
  }

  /** Forgets a download: its id is no longer downloading or verifying, and its progress and speed go. */
  private forgetDownload(id: string): void {
    this.set({
      downloading: without(this.state.downloading, id),
      verifying: without(this.state.verifying, id),
      progress: omit(this.state.progress, id),
      stats: omit(this.state.stats, id),
    });
  }

  async loadModels(): Promise<void> {
    try {
      const reply = await this.commands.getAvailableModels();
      if (reply.status === "ok") {
        const models = reply.data;
        const reported = new Set(models.filter((model) => model.is_downloading).map((model) => model.id));
        const downloading = new Set(reported);
        for (const id of this.state.downloading) if (id in this.state.progress) downloading.add(id);
        this.set({ models, downloading });
      }
    } catch (error) {
      console.warn("Failed to load models:", error);
    } finally {
      this.set({ loading: false });
    }
  }

  async loadCurrentModel(): Promise<void> {
    try {
      const reply = await this.commands.getCurrentModel();
      if (reply.status === "ok") this.set({ currentModel: reply.data });
    } catch (error) {
      console.warn("Failed to load current model:", error);
    }
  }

  async rescan(): Promise<void> {
    this.set({ rescanning: true });
    try {
      await this.commands.rescanLocalModels();
    } catch (error) {
      console.warn("Failed to rescan models:", error);
    } finally {
      this.set({ rescanning: false });
    }
  }

  /** True when the program took the model into use. */
  async select(id: string): Promise<boolean> {
    try {
      const reply = await this.commands.setActiveModel(id);
      if (reply.status !== "ok") return false;
      this.set({ currentModel: id });
      return true;
    } catch (error) {
      console.warn("Failed to select model:", error);
      return false;
    }
  }

  async download(id: string): Promise<void> {
    this.set({
      downloading: withItem(this.state.downloading, id),
      progress: { ...this.state.progress, [id]: { model_id: id, downloaded: 0, total: 0, percentage: 0 } },
    });
    let refused = false;
    try {
      refused = (await this.commands.downloadModel(id)).status !== "ok";
    } catch (error) {
      console.warn("Failed to download model:", error);
      refused = true;
    }
    // Its card is offered for download again.
    if (refused) this.forgetDownload(id);
  }

  async cancel(id: string): Promise<void> {
    try {
      if ((await this.commands.cancelDownload(id)).status !== "ok") return;
    } catch (error) {
      console.warn("Failed to cancel download:", error);
      return;
    }
    this.forgetDownload(id);
    await this.loadModels();
  }

  async remove(id: string): Promise<void> {
    try {
      if ((await this.commands.deleteModel(id)).status !== "ok") return;
    } catch (error) {
      console.warn("Failed to delete model:", error);
      return;
    }
    await Promise.all([this.loadModels(), this.loadCurrentModel()]);
  }

  /** Started once, when the page loads. */
  initialize(): Promise<void> {
    this.initialising ??= this.start();
    return this.initialising;
  }

  /** Stops listening (a store whose page goes away). */
  dispose(): void {
    for (const pending of this.unlisteners) void pending.then((stop) => stop(), () => {});
    this.unlisteners = [];
  }

  private async start(): Promise<void> {
    await Promise.all([this.loadModels(), this.loadCurrentModel(), this.loadDefaultModelStatus()]);
    const on = <T>(event: string, handle: (payload: T) => void) =>
      this.unlisteners.push(listen<string, T>(event, (record) => handle(record.payload)));
    on<DownloadProgress>("model-download-progress", (progress) => this.progressed(progress));
    on<unknown>("model-download-complete", (payload) => this.completed(idOf(payload)));
    on<{ model_id?: string; error?: string }>("model-download-failed", (payload) => {
      const id = idOf(payload);
      if (id !== null) this.forgetDownload(id);
      this.toast(String(payload?.error ?? ""));
    });
    on<unknown>("model-verification-started", (payload) => this.mark(payload, "verifying", true));
    on<unknown>("model-verification-completed", (payload) => this.mark(payload, "verifying", false));
    on<unknown>("model-extraction-started", (payload) => this.mark(payload, "extracting", true));
    on<unknown>("model-extraction-completed", (payload) => {
      this.mark(payload, "extracting", false);
      void this.loadModels();
    });
    on<unknown>("model-extraction-failed", (payload) => this.mark(payload, "extracting", false));
    on<unknown>("model-download-cancelled", (payload) => {
      const id = idOf(payload);
      if (id !== null) this.forgetDownload(id);
    });
    on<unknown>("model-deleted", () => void Promise.all([this.loadModels(), this.loadCurrentModel()]));
    on<ModelStateEvent>("model-state-changed", (payload) => this.engineChanged(payload));
    on<unknown>("models-updated", () => void this.loadModels());
    on<ByteProgress>("default-model-progress", (payload) =>
      this.set({ defaultProgress: { downloaded: payload.downloaded, total: payload.total } }),
    );
    for (const pending of this.unlisteners) pending.catch((error: unknown) => console.warn("Failed to listen for model events:", error));
    this.set({ initialized: true });

    try {
      const reply = await this.commands.getTranscriptionModelStatus();
      if (this.state.engine !== "unknown") return;
      if (reply.status === "error") this.set({ engine: "error", engineError: reply.error });
      else this.set({ engine: reply.data !== null && reply.data === this.state.currentModel ? "loaded" : "unloaded" });
    } catch (error) {
      if (this.state.engine === "unknown") this.set({ engine: "error", engineError: errorText(error) });
    }
  }

  /** A first-run download already under way when the page loads counts from where it is. */
  private async loadDefaultModelStatus(): Promise<void> {
    try {
      const status = await this.commands.getDefaultModelStatus();
      if (status.downloading && this.state.defaultProgress === null)
        this.set({ defaultProgress: { downloaded: status.downloaded_bytes, total: status.total_bytes } });
    } catch (error) {
      console.warn("Failed to read the default model's status:", error);
    }
  }

  private progressed(progress: DownloadProgress): void {
    const id = progress.model_id;
    this.set({
      progress: { ...this.state.progress, [id]: progress },
      stats: { ...this.state.stats, [id]: nextDownloadStats(this.state.stats[id], progress.downloaded, this.now()) },
    });
  }

  private completed(id: string | null): void {
    if (id === null) return;
    this.forgetDownload(id);
    void this.loadModels();
    setTimeout(() => {
      void (async () => {
        try {
          if (await this.commands.isRecording()) return;
          await this.select(id);
        } catch {
          // Taking a fresh model into use is a convenience; the user can still choose it.
        }
      })();
    }, SELECT_AFTER_DOWNLOAD_MS);
  }

  private mark(payload: unknown, set: "verifying" | "extracting", on: boolean): void {
    const id = idOf(payload);
    if (id === null) return;
    this.set({ [set]: on ? withItem(this.state[set], id) : without(this.state[set], id) });
  }

  private engineChanged(event: ModelStateEvent): void {
    switch (event.event_type) {
      case "loading_started":
        this.set({ engine: "loading", engineError: null });
        break;
      case "loading_completed":
        this.set({ engine: "loaded", engineError: null });
        break;
      case "loading_failed":
        this.set({ engine: "error", engineError: event.error || "Failed to load model" });
        break;
      case "unloaded":
        this.set({ engine: "unloaded", engineError: null });
        break;
    }
    void Promise.all([this.loadModels(), this.loadCurrentModel()]);
  }
}
