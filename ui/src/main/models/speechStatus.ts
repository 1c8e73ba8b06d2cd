// The one-word state of speech recognition that the sidebar, the bars and the
// home page show, derived from the model store: ready, loading, downloading,
// preparing, missing or error.

export type EngineState = "unknown" | "loading" | "loaded" | "unloaded" | "error";
export type SpeechKind = "ready" | "loading" | "downloading" | "preparing" | "missing" | "error";
export type SpeechTone = "ready" | "busy" | "error";

export type SpeechStatus = {
  kind: SpeechKind;
  tone: SpeechTone;
  labelKey: string;
  announceKey: string;
  hintKey: string | null;
  percent: number | null;
  needsFix: boolean;
  modelName: string | null;
  error: string | null;
};

/** The default model's first-run download, keyed apart from the catalog's ids. */
export const DEFAULT_MODEL_KEY = "__default_model__";

export type ByteProgress = { downloaded: number; total: number };

export type SpeechInputs = {
  modelsLoaded: boolean;
  currentId: string;
  currentInstalled: boolean;
  engine: EngineState;
  engineError: string | null;
  /** Per catalog id the download's percentage. */
  downloads: ReadonlyMap<string, number>;
  verifyingOrExtracting: boolean;
  defaultProgress: ByteProgress | null;
  modelName: string | null;
};

const TONES: Record<SpeechKind, SpeechTone> = {
  ready: "ready",
  loading: "busy",
  downloading: "busy",
  preparing: "busy",
  missing: "error",
  error: "error",
};

function status(kind: SpeechKind, inputs: SpeechInputs, extra: { hintKey?: string; percent?: number } = {}): SpeechStatus {
  const tone = TONES[kind];
  return {
    kind,
    tone,
    labelKey: `speechStatus.${kind}`,
    announceKey: `speechStatus.announce.${kind}`,
    hintKey: extra.hintKey ?? null,
    percent: extra.percent ?? null,
    needsFix: tone === "error",
    modelName: inputs.modelName,
    error: kind === "error" ? inputs.engineError : null,
  };
}

/**
 * The downloads that count: the catalog's, and the default model's while it
 * is under way; the default model's stops counting once a model is installed
 * or the engine loads one.
 */
function activeDownloads(inputs: SpeechInputs): { downloads: Map<string, number>; defaultComplete: boolean } {
  const downloads = new Map(inputs.downloads);
  const progress = inputs.engine === "loading" || inputs.engine === "loaded" || inputs.currentInstalled ? null : inputs.defaultProgress;
  if (progress && progress.total > 0 && progress.downloaded < progress.total)
    downloads.set(DEFAULT_MODEL_KEY, (progress.downloaded / progress.total) * 100);
  return { downloads, defaultComplete: !!progress && progress.total > 0 && progress.downloaded >= progress.total };
}

export function deriveSpeechStatus(inputs: SpeechInputs): SpeechStatus {
  if (inputs.engine === "loading") return status("loading", inputs);
  if (inputs.engine === "loaded") return status("ready", inputs);
  if (!inputs.modelsLoaded) return status("loading", inputs);
  if (inputs.currentInstalled && inputs.engine !== "error")
    return status("ready", inputs, inputs.engine === "unloaded" ? { hintKey: "speechStatus.hint.loadsOnDemand" } : {});
  const { downloads, defaultComplete } = activeDownloads(inputs);
  if (downloads.size > 0) {
    const raw = downloads.get(inputs.currentId) ?? downloads.values().next().value!;
    const percent = Number.isNaN(raw) ? 0 : Math.min(100, Math.max(0, Math.round(raw)));
    return status("downloading", inputs, { percent });
  }
  if (inputs.verifyingOrExtracting || defaultComplete) return status("preparing", inputs);
  if (inputs.engine === "error") return status("error", inputs);
  return status("missing", inputs);
}
