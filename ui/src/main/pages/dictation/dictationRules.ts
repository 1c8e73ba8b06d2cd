// The Dictation page's rules apart from its elements: the microphone test's
// meter and label, and which speech languages the current model offers.
import { languageBase, SPEECH_LANGUAGES, type SpeechLanguage } from "../../speechLanguages";

export const METER_BARS = 20;

/** How many of the meter's bars are lit for a level 0..1: none at a whisper, at least one above it. */
export function litBars(level: number): number {
  if (!Number.isFinite(level) || level <= 0.03) return 0;
  return Math.min(METER_BARS, Math.max(1, Math.ceil(Math.min(level, 1) * METER_BARS)));
}

/** A sample as the meter takes it: clamped to 0..1, and 0 when it is not a number. */
export function clampSample(sample: unknown): number {
  if (typeof sample !== "number" || Number.isNaN(sample)) return 0;
  return Math.min(1, Math.max(0, sample));
}

/** The level after one sample: a rise shows at once, a fall eases off. */
export function nextLevel(current: number, sample: unknown): number {
  const value = clampSample(sample);
  return value >= current ? value : current * 0.8 + value * 0.2;
}

/** A sample loud enough to say the microphone hears the user. */
export function isHeard(sample: unknown): boolean {
  return clampSample(sample) >= 0.15;
}

export type TestPhase = "idle" | "listening" | "done" | "error";
export type TestError = "busy" | "failed";

/** The key of the text beside the meter. */
export function meterLabelKey(phase: TestPhase, heard: boolean, error: TestError | null): string {
  const base = "settings.dictationPage.mic.meter.";
  switch (phase) {
    case "listening":
      return base + (heard ? "detected" : "listening");
    case "done":
      return base + (heard ? "detected" : "nothing");
    case "error":
      return base + (error === "busy" ? "busy" : "error");
    default:
      return base + "idle";
  }
}

/** Why the program refused a test: a dictation that records, or anything else. */
export function testErrorOf(error: unknown): TestError {
  return error === "recording" ? "busy" : "failed";
}

/** What the language selector needs of the current model. */
export type LanguageModel = { languages: readonly string[]; detects: boolean };

/** The entries the selector offers (never zh on its own). */
export function offeredLanguages(model: LanguageModel): SpeechLanguage[] {
  const list = SPEECH_LANGUAGES.filter((language) => language.value !== "zh");
  if (model.languages.length === 0) return list;
  const bases = new Set(model.languages.map(languageBase));
  return list.filter((language) => (language.value === "auto" ? model.detects : bases.has(languageBase(language.value))));
}

/** The language the selector shows for the stored value, given what the model can do. */
export function effectiveLanguage(stored: string | null | undefined, model: LanguageModel): string {
  const value = stored ?? "auto";
  if (model.languages.length === 0) return value;
  const bases = new Set(model.languages.map(languageBase));
  if (value !== "auto" && bases.has(languageBase(value))) return value;
  if (model.detects) return "auto";
  if (bases.has("en")) return "en";
  return languageBase(model.languages[0]!);
}

/** Entries whose label holds the search text, in any letter case. */
export function filterLanguages(entries: readonly SpeechLanguage[], search: string): SpeechLanguage[] {
  const needle = search.toLowerCase();
  return entries.filter((entry) => entry.label.toLowerCase().includes(needle));
}

/** Whether the model settings rows exist: a known model that offers language selection or translation. */
export function offersLanguageSelection(model: { supports_language_selection?: boolean; languages: readonly string[] }): boolean {
  if (model.supports_language_selection) return true;
  const bases = new Set(model.languages.map(languageBase));
  return bases.size === 1 && bases.has("zh");
}
