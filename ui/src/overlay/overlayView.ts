// What the recording overlay draws, as pure functions of what it was told:
// the level meter, the window of live text it keeps, the status it names,
// the microphone error texts, the finish hint and the phrase notice.

/** Non-finite values count as 0; the rest are held to 0..1. */
export function clampLevel(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

/**
 * The running levels after one reading: each band keeps `weight` of its old
 * value and takes the rest from the new one. A band one list lacks counts as
 * silent, so a short reading lets the bands it leaves out decay.
 */
export function smoothLevels(running: readonly unknown[], next: readonly unknown[], weight: number): number[] {
  const length = Math.max(running.length, next.length);
  const out = new Array<number>(length);
  for (let i = 0; i < length; i++) out[i] = clampLevel(running[i]) * weight + clampLevel(next[i]) * (1 - weight);
  return out;
}

/** Rounds halves up (Math.round does, for the non-negative values used here). */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/**
 * One value per bar of a meter of `count` bars: the middle bar shows the
 * lowest band at full weight, the bars outward higher bands, mirrored, each
 * tapered down to 0.6 at the outermost bar.
 */
export function levelBars(levels: readonly unknown[], count: number): number[] {
  if (count <= 0) return [];
  const centre = (count - 1) / 2;
  const lastBand = Math.max(0, levels.length - 1);
  const bars = new Array<number>(count);
  for (let a = 0; a < count; a++) {
    const distance = Math.abs(a - centre);
    const band = Math.min(roundHalfUp(distance), lastBand);
    const weight = centre === 0 ? 1 : 1 - (0.4 * distance) / centre;
    bars[a] = clampLevel(levels[band]) * weight;
  }
  return bars;
}

/** A bar's height in whole pixels: quiet sounds still move it visibly (the curve's exponent is 0.7). */
export function barHeight(value: number, min: number, max: number): number {
  return roundHalfUp(min + Math.pow(clampLevel(value), 0.7) * (max - min));
}

export const LIVE_TEXT_LIMIT = 1500;

export type LiveTextWindow = { solid: string; pending: string; clipped: boolean };

const WHITE_SPACE = /\s/u;
/** What belongs to the character before it: combining marks, joiners, variation selectors, emoji modifiers. */
const CONTINUES = /^[\p{M}\u200C\u200D\uFE00-\uFE0F\u{E0100}-\u{E01EF}\u{1F3FB}-\u{1F3FF}]/u;

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/**
 * The first position at or after `at` where a character begins that stands
 * on its own: never inside a surrogate pair, never before a mark or joiner
 * that would lose its base.
 */
export function characterStart(text: string, at: number): number {
  let cut = Math.max(0, at);
  for (;;) {
    if (cut <= 0 || cut >= text.length) return Math.min(cut, text.length);
    if (isLowSurrogate(text.charCodeAt(cut))) cut += 1;
    else if (CONTINUES.test(text.slice(cut, cut + 2))) cut += text.codePointAt(cut)! > 0xffff ? 2 : 1;
    else if (text.charCodeAt(cut - 1) === 0x200d) cut += 1;
    else return cut;
  }
}

/**
 * The part of the live text the card keeps: all of it while it fits in
 * `limit` UTF-16 units, else the last `limit` units or slightly fewer, cut
 * forward to the start of a word. Scripts written without spaces (Chinese,
 * Japanese, Thai) may offer no word start, or only one far along; there the
 * cut goes to the next whole character instead, so their text stays.
 */
export function windowLiveText(committed: string, tentative: string, limit = LIVE_TEXT_LIMIT): LiveTextWindow {
  const total = committed.length + tentative.length;
  if (total <= limit) return { solid: committed, pending: tentative, clipped: false };
  const text = committed + tentative;
  const first = total - limit;
  let cut = first;
  while (cut < text.length && !WHITE_SPACE.test(text[cut - 1]!)) cut++;
  while (cut < text.length && WHITE_SPACE.test(text[cut]!)) cut++;
  // A word start found late would leave the card with little of the text.
  if (cut >= text.length || cut - first > limit / 2) cut = characterStart(text, first);
  if (cut <= committed.length) return { solid: committed.slice(cut), pending: tentative, clipped: true };
  return { solid: "", pending: tentative.slice(cut - committed.length), clipped: true };
}

export type Tone = "accent" | "error";
export type OverlayStatus = { labelKey: string; tone: Tone; working: boolean };

export type StatusInput = {
  state: string;
  phase: string;
  workKind: string;
  notice: boolean;
  errorKind: string;
};

export type MicErrorInfo = { kind: string; labelKey: string; bodyKey: string };

const ERROR_GROUPS: Readonly<Record<string, string>> = {
  no_input_device: "noInput",
  microphone_permission_denied: "blocked",
};

/** The texts of a microphone that would not start; a kind not known here reads as a general problem. */
export function micErrorInfo(kind: string): MicErrorInfo {
  const group = Object.hasOwn(ERROR_GROUPS, kind) ? ERROR_GROUPS[kind]! : "failed";
  return {
    kind: group === "failed" ? "unknown" : kind,
    labelKey: `overlay.error.${group}.label`,
    bodyKey: `overlay.error.${group}.body`,
  };
}

/** The status label of the card; states the overlay does not know read as listening. */
export function overlayStatus({ state, phase, workKind, notice, errorKind }: StatusInput): OverlayStatus {
  if (state === "error") return { labelKey: micErrorInfo(errorKind).labelKey, tone: "error", working: false };
  const streamingWork = state === "streaming" && phase === "working";
  const working = state === "transcribing" || state === "processing" || streamingWork;
  if (notice) return { labelKey: "overlay.status.phraseInserted", tone: "accent", working };
  if (working) {
    const polishing = state === "processing" || (state === "streaming" && workKind === "polishing");
    return { labelKey: polishing ? "overlay.status.polishing" : "overlay.status.finishing", tone: "accent", working };
  }
  return { labelKey: "overlay.status.listening", tone: "accent", working: false };
}

/** The foot's hint on how to finish: let go of the keys, or press them again. */
export function finishHintKey(pushToTalk: boolean, hasKeys: boolean): string {
  if (pushToTalk) return hasKeys ? "overlay.footer.releaseToFinish" : "overlay.footer.releaseNoKeys";
  return hasKeys ? "overlay.footer.pressToFinish" : "overlay.footer.pressNoKeys";
}

export type PhraseNotice = { label: string | null; fields: number };

/** The notice of an inserted phrase; none for a payload that is not an object. */
export function parsePhraseNotice(payload: unknown): PhraseNotice | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { label, fields } = payload as { label?: unknown; fields?: unknown };
  const count = typeof fields === "number" && Number.isFinite(fields) ? Math.max(0, Math.floor(fields)) : 0;
  const name = typeof label === "string" && label.trim() !== "" ? label.trim() : null;
  return { label: name, fields: count };
}
