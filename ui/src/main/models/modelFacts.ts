// What the model pages read off a model record: its size and quantisation as
// text, its languages in short, whether it is a legacy entry, how the
// catalog is ordered, and which status its card shows.
import type { ModelInfo } from "../../shared/ipc/commands";
import { languageBase } from "../speechLanguages";

/** "12.3 MB", "512 MB", "1.0 GB", "10 GB"; none for a size that is missing or not positive. */
export function modelSizeText(sizeMb: number | null | undefined, locale = "en"): string | null {
  if (sizeMb === null || sizeMb === undefined || !Number.isFinite(sizeMb) || sizeMb <= 0) return null;
  const [value, unit] = sizeMb >= 1024 ? [sizeMb / 1024, "GB"] : [sizeMb, "MB"];
  const digits = value < (unit === "GB" ? 10 : 100) ? 1 : 0;
  const number = new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(value);
  return `${number} ${unit}`;
}

const QUANTISATION = /[._-](IQ\d+_\w+|Q\d+(?:_\w+)?|BF16|F16|F32)\.gguf$/i;

/** The quantisation named in a GGUF file name ("Q8_0", "IQ4_XS"), upper-cased; none when it names none. */
export function quantisationTag(filename: string): string | null {
  const match = QUANTISATION.exec(filename);
  return match ? match[1]!.toUpperCase() : null;
}

/** The distinct base codes of a model's languages, in the order they first appear. */
export function baseLanguages(languages: readonly string[]): string[] {
  return [...new Set(languages.map(languageBase))];
}

/** Entries that point at a plain address are what older catalogs offered. */
export function isLegacy(model: Pick<ModelInfo, "source">): boolean {
  return typeof model.source === "object" && model.source !== null && "Url" in model.source;
}

/**
 * The optional catalog: no built-in model and no legacy model that is not
 * installed; installed or custom ones first, then multilingual ones, each
 * group in the registry's order.
 */
export function catalogModels(models: readonly ModelInfo[]): ModelInfo[] {
  const rank = (model: ModelInfo) =>
    model.is_downloaded || model.is_custom ? 0 : model.supported_languages.length > 1 ? 1 : 2;
  return models
    .filter((model) => !model.is_bundled && !(isLegacy(model) && !model.is_downloaded))
    .map((model, index) => ({ model, index }))
    .sort((a, b) => rank(a.model) - rank(b.model) || a.index - b.index)
    .map(({ model }) => model);
}

export type BuiltInState = "builtIn" | "otherWithBuiltIn" | "otherNoBuiltIn" | "none";

export function builtInState(models: readonly ModelInfo[], currentId: string): BuiltInState {
  const builtIn = models.find((model) => model.is_bundled);
  if (builtIn) return builtIn.id === currentId ? "builtIn" : "otherWithBuiltIn";
  const current = models.find((model) => model.id === currentId);
  return current?.is_downloaded ? "otherNoBuiltIn" : "none";
}

export type CardStatus = "downloadable" | "available" | "active" | "switching" | "downloading" | "verifying" | "extracting";

export type CardStatusInputs = {
  extracting: ReadonlySet<string>;
  verifying: ReadonlySet<string>;
  downloading: ReadonlySet<string>;
  switchingTo: string | null;
  currentId: string;
};

export function cardStatus(model: ModelInfo, inputs: CardStatusInputs): CardStatus {
  if (inputs.extracting.has(model.id)) return "extracting";
  if (inputs.verifying.has(model.id)) return "verifying";
  if (inputs.downloading.has(model.id)) return "downloading";
  if (inputs.switchingTo === model.id) return "switching";
  if (inputs.currentId === model.id) return "active";
  return model.is_downloaded ? "available" : "downloadable";
}

export type DownloadStats = { startMs: number; lastMs: number; bytes: number; speed: number };

/**
 * The download speed in MB/s after a progress record at `nowMs`: the first
 * record starts the count at 0; later ones count only after half a second,
 * and blend into what was measured before.
 */
export function nextDownloadStats(stats: DownloadStats | undefined, downloaded: number, nowMs: number): DownloadStats {
  if (!stats) return { startMs: nowMs, lastMs: nowMs, bytes: downloaded, speed: 0 };
  const seconds = (nowMs - stats.lastMs) / 1000;
  if (seconds <= 0.5) return stats;
  const rate = Math.max(0, (downloaded - stats.bytes) / 1_048_576 / seconds);
  return { ...stats, lastMs: nowMs, bytes: downloaded, speed: stats.speed > 0 ? stats.speed * 0.8 + rate * 0.2 : rate };
}
