// The recording overlay's state and what each of the program's events does
// to it. The native side owns the window (its size, place, showing and
// hiding) and says which state to show; this keeps what the card draws, the
// timers of hints, phrase notices and the streaming clock, and tells the
// page when to draw again. Nothing is stored: the preferences are read
// afresh at every showing.
import type { AppSettings, CommandResult } from "../shared/ipc/commands";
import { bindingKeycaps } from "../shared/overlayView/hotkeys";
import { parsePhraseNotice, smoothLevels, type PhraseNotice } from "./overlayView";

export const BAND_COUNT = 16;
export const LEVEL_WEIGHT = 0.7;
export const DEFAULT_HINT_MS = 1600;
export const NOTICE_MS = 4500;
/** Committed characters spoken after a notice that dismiss it early (the next one does). */
export const NOTICE_SPOKEN_PAST = 24;
export const TICK_MS = 1000;

export type Preferences = {
  position: "bottom" | "top";
  pushToTalk: boolean;
  finishKeys: string[];
  nextFieldKeys: string[];
};

export type Hint = { key: string; count?: number };

export type OverlaySnapshot = {
  visible: boolean;
  state: string;
  /** A copy of the running levels. */
  levels: number[];
  committed: string;
  tentative: string;
  phase: string;
  workKind: string;
  elapsed: number;
  generation: number;
  preferences: Preferences;
  hint: Hint | null;
  notice: PhraseNotice | null;
  errorKind: string;
};

/** What a showing reads from the settings record. */
type ShownSettings = Pick<AppSettings, "overlay_position" | "push_to_talk" | "bindings">;

export type SettingsReply = CommandResult<AppSettings>;

export type OverlayServices = {
  readSettings(): Promise<SettingsReply>;
  /** Aligns the interface language with the settings a showing read (or could not read). */
  syncLanguage(settings: SettingsReply | null): Promise<void>;
  cancel(): Promise<void>;
  showMainWindow(): Promise<unknown>;
  openSection(section: string): Promise<void>;
  hideWindow(): Promise<void>;
};

export type Timers = {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
};

const browserTimers: Timers = {
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => setInterval(run, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

function keysOf(settings: ShownSettings, id: string): string[] {
  const binding = settings.bindings?.[id]?.current_binding;
  return typeof binding === "string" ? bindingKeycaps(binding) : [];
}

export function preferencesFrom(settings: ShownSettings): Preferences {
  return {
    position: settings.overlay_position === "top" ? "top" : "bottom",
    pushToTalk: settings.push_to_talk === true,
    finishKeys: keysOf(settings, "transcribe"),
    nextFieldKeys: keysOf(settings, "next_field"),
  };
}

function hintFrom(payload: unknown): { hint: Hint; ms: number } | null {
  if (typeof payload === "string") return { hint: { key: payload }, ms: DEFAULT_HINT_MS };
  if (typeof payload !== "object" || payload === null) return null;
  const { key, count, ms } = payload as { key?: unknown; count?: unknown; ms?: unknown };
  if (typeof key !== "string") return null;
  const hint: Hint = typeof count === "number" && Number.isFinite(count) ? { key, count } : { key };
  return { hint, ms: typeof ms === "number" && Number.isFinite(ms) && ms >= 0 ? ms : DEFAULT_HINT_MS };
}

export class OverlayModel {
  private visible = false;
  private state = "recording";
  private levels: number[] = new Array<number>(BAND_COUNT).fill(0);
  private committed = "";
  private tentative = "";
  private phase = "listening";
  private workKind = "transcribing";
  private elapsed = 0;
  private generation = 0;
  private preferences: Preferences = { position: "bottom", pushToTalk: false, finishKeys: [], nextFieldKeys: [] };
  private hint: Hint | null = null;
  private hintTimer: unknown = null;
  private notice: PhraseNotice | null = null;
  private noticeTimer: unknown = null;
  private noticeBase = 0;
  private errorKind = "unknown";
  private ticker: unknown = null;
  /** Showings apply one after another, in the order they came, whatever order their reads finish in. */
  private showings: Promise<void> = Promise.resolve();
  private readonly listeners = new Set<() => void>();
  private cached: OverlaySnapshot | null = null;
  private disposed = false;

  constructor(
    private readonly services: OverlayServices,
    private readonly timers: Timers = browserTimers,
  ) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  snapshot(): OverlaySnapshot {
    return (this.cached ??= {
      visible: this.visible,
      state: this.state,
      levels: [...this.levels],
      committed: this.committed,
      tentative: this.tentative,
      phase: this.phase,
      workKind: this.workKind,
      elapsed: this.elapsed,
      generation: this.generation,
      preferences: this.preferences,
      hint: this.hint,
      notice: this.notice,
      errorKind: this.errorKind,
    });
  }

  /** "show-overlay": resolves once the showing has applied. */
  show(state: unknown): Promise<void> {
    const next = this.showings.then(() => this.applyShow(typeof state === "string" ? state : "recording"));
    this.showings = next.catch(() => {});
    return next;
  }

  /** "hide-overlay": the card fades out with its content; the native side hides the window after the fade. */
  hide(): void {
    this.visible = false;
    this.changed();
  }

  /** "overlay-hint" */
  showHint(payload: unknown): void {
    const parsed = hintFrom(payload);
    if (!parsed) return;
    this.clearHint();
    this.hint = parsed.hint;
    this.hintTimer = this.timers.setTimeout(() => {
      this.hintTimer = null;
      this.hint = null;
      this.changed();
    }, parsed.ms);
    this.changed();
  }

  /** "overlay-error" */
  error(payload: unknown): void {
    const kind = typeof payload === "object" && payload !== null ? (payload as { kind?: unknown }).kind : undefined;
    this.errorKind = typeof kind === "string" && kind !== "" ? kind : "unknown";
    this.changed();
  }

  /** "mic-level" */
  level(payload: unknown): void {
    this.levels = smoothLevels(this.levels, Array.isArray(payload) ? payload : [], LEVEL_WEIGHT);
    this.changed();
  }

  /** "stream-text-event" */
  streamText(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const { committed, tentative } = payload as { committed?: unknown; tentative?: unknown };
    this.committed = typeof committed === "string" ? committed : "";
    this.tentative = typeof tentative === "string" ? tentative : "";
    if (this.notice && this.committed.length - this.noticeBase > NOTICE_SPOKEN_PAST) this.clearNotice();
    this.changed();
  }

  /** "stream-phase-event" */
  streamPhase(payload: unknown): void {
    if (typeof payload !== "object" || payload === null) return;
    const { phase, kind } = payload as { phase?: unknown; kind?: unknown };
    if (typeof phase === "string") this.phase = phase;
    if (typeof kind === "string" && kind !== "") this.workKind = kind;
    this.changed();
  }

  /** "phrase-inserted" */
  phraseInserted(payload: unknown): void {
    const notice = parsePhraseNotice(payload);
    if (!notice) return;
    this.clearNotice();
    this.noticeBase = this.committed.length;
    this.notice = notice;
    this.noticeTimer = this.timers.setTimeout(() => {
      this.noticeTimer = null;
      this.notice = null;
      this.changed();
    }, NOTICE_MS);
    this.changed();
  }

  /** The close button of the live and compact cards: the card stays until the program hides it. */
  cancel(): void {
    this.services.cancel().catch((error: unknown) => console.warn("Failed to cancel the dictation:", error));
  }

  /** The error card's "Dismiss": gone at once, whether or not the window could be hidden. */
  dismiss(): Promise<void> {
    this.visible = false;
    this.changed();
    return this.services.hideWindow().catch(() => {});
  }

  /** "Choose microphone": the main window's general section, then dismissed. */
  async chooseMicrophone(): Promise<void> {
    try {
      await this.services.showMainWindow();
      await this.services.openSection("general");
    } catch {
      // The card goes anyway; the user can open the window from the tray.
    }
    await this.dismiss();
  }

  /** Stops every timer; the model is not used again. */
  dispose(): void {
    this.disposed = true;
    this.clearHint();
    this.clearNotice();
    this.stopTicker();
    this.listeners.clear();
  }

  private async applyShow(state: string): Promise<void> {
    // One read serves the preferences and the language alike: the window is
    // already shown and stays empty until this card is there.
    let settings: SettingsReply | null = null;
    try {
      settings = await this.services.readSettings();
    } catch (error) {
      console.warn("Failed to read the settings for the overlay:", error);
    }
    try {
      await this.services.syncLanguage(settings);
    } catch (error) {
      console.warn("Failed to align the interface language:", error);
    }
    if (settings?.status === "ok") this.preferences = preferencesFrom(settings.data);
    this.state = state;
    if (state === "recording" || state === "streaming") {
      this.committed = "";
      this.tentative = "";
      this.phase = "listening";
      this.workKind = "transcribing";
      this.elapsed = 0;
      this.clearNotice();
      this.levels = new Array<number>(BAND_COUNT).fill(0);
    }
    if (state !== "transcribing" && state !== "processing") this.generation += 1;
    this.visible = true;
    this.changed();
  }

  private clearHint(): void {
    if (this.hintTimer !== null) this.timers.clearTimeout(this.hintTimer);
    this.hintTimer = null;
    this.hint = null;
  }

  private clearNotice(): void {
    if (this.noticeTimer !== null) this.timers.clearTimeout(this.noticeTimer);
    this.noticeTimer = null;
    this.notice = null;
  }

  /** The clock runs while a streaming card is shown and listening. */
  private syncTicker(): void {
    const running = this.state === "streaming" && this.visible && this.phase === "listening";
    if (running && this.ticker === null) {
      this.ticker = this.timers.setInterval(() => {
        this.elapsed += 1;
        this.changed();
      }, TICK_MS);
    } else if (!running) {
      this.stopTicker();
    }
  }

  private stopTicker(): void {
    if (this.ticker !== null) this.timers.clearInterval(this.ticker);
    this.ticker = null;
  }

  private changed(): void {
    this.cached = null;
    if (this.disposed) return;
    this.syncTicker();
    for (const listener of [...this.listeners]) listener();
  }
}
