// The default model's first download as the setup screen follows it: the
// phase, the bytes, a smoothed speed from the progress events, and the texts
// made from them (sizes in decimal megabytes, a rough time left).

export type SetupPhase = "downloading" | "verifying" | "finishing" | "error";

export type SetupProgress = {
  phase: SetupPhase;
  error: string | null;
  done: number;
  total: number;
  sourceHost: string;
  /** Bytes a second; 0 while unknown. */
  speed: number;
  previous: { bytes: number; atMs: number } | null;
};

/** What the native side reports before it knows the file's length: the default model's size. */
export const ASSUMED_MODEL_BYTES = 731_357_568;

export const initialSetup: SetupProgress = {
  phase: "downloading",
  error: null,
  done: 0,
  total: 0,
  sourceHost: "",
  speed: 0,
  previous: null,
};

/**
 * Folds one more sample into the speed: a clock that did not move or a count
 * that went backwards (a restarted transfer) tells nothing, and the first
 * real sample is taken as it is.
 */
export function smoothSpeed(previous: number, bytes: number, seconds: number): number {
  if (seconds <= 0 || bytes < 0) return previous;
  const rate = bytes / seconds;
  return previous > 0 ? previous * 0.8 + rate * 0.2 : rate;
}

/** The state after a progress event that arrived at `nowMs`. */
export function withProgress(state: SetupProgress, downloaded: number, total: number, nowMs: number): SetupProgress {
  const speed = state.previous
    ? smoothSpeed(state.speed, downloaded - state.previous.bytes, (nowMs - state.previous.atMs) / 1000)
    : state.speed;
  const complete = total > 0 && downloaded >= total;
  return {
    ...state,
    speed,
    previous: { bytes: downloaded, atMs: nowMs },
    done: downloaded,
    total,
    phase: complete && state.phase === "downloading" ? "verifying" : state.phase,
  };
}

/** How far the download is, 0 to 100. */
export function setupPercent(done: number, total: number): number {
  return total > 0 ? Math.min(100, (done / total) * 100) : 0;
}

/** The title's size: whole hundreds of megabytes, at least 100. */
export function downloadSizeText(total: number): string {
  const bytes = total > 0 ? total : ASSUMED_MODEL_BYTES;
  return `${Math.max(100, Math.round(bytes / 100_000_000) * 100)} MB`;
}

export function megabytesText(bytes: number): string {
  return `${Math.round(bytes / 1_000_000)} MB`;
}

export function speedText(bytesPerSecond: number): string {
  return (bytesPerSecond / 1_000_000).toFixed(1);
}

/** Seconds left at the current speed; none while speed or size are unknown. */
export function remainingSeconds(done: number, total: number, speed: number): number | null {
  if (speed <= 0 || total <= 0) return null;
  return Math.max(0, Math.ceil((total - done) / speed));
}

/** "12 s", "59 min", "1 h 05 min"; a wait under a second still reads 1 s. */
export function remainingText(seconds: number): string {
  if (seconds < 60) return `${Math.max(1, Math.round(seconds))} s`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")} min`;
}
