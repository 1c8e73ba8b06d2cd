import { describe, expect, it } from "vitest";
import { t } from "../../shared/i18n/i18n";
import { deriveSpeechStatus, type SpeechInputs } from "./speechStatus";
import { statusLineText, statusTooltip } from "./SpeechStatusLine";

const inputs: SpeechInputs = {
  modelsLoaded: true,
  currentId: "m",
  currentInstalled: false,
  engine: "unknown",
  engineError: null,
  downloads: new Map(),
  verifyingOrExtracting: false,
  defaultProgress: null,
  modelName: "Whisper Small",
};

describe("speech status line", () => {
  it.each<[string, Partial<SpeechInputs>, boolean, string, string]>([
    ["ready and idle", { currentInstalled: true }, false, "Ready to dictate", "Whisper Small: Ready"],
    ["ready while dictating", { engine: "loaded" }, true, "Dictating…", "Whisper Small: Ready"],
    ["a dictation does not hide a problem", {}, true, "Speech model missing", "Whisper Small: Speech model missing"],
    [
      "installed, not yet loaded",
      { currentInstalled: true, engine: "unloaded" },
      false,
      "Ready to dictate",
      "Whisper Small: Ready\nInstalled. Loads when you start dictating.",
    ],
    [
      "downloading, with no model known",
      { modelName: null, downloads: new Map([["m", 41.6]]) },
      false,
      "Downloading 42%",
      "Downloading speech model 42%",
    ],
    [
      "a failed load names its error",
      { engine: "error", engineError: "The file is not a speech model" },
      false,
      "Speech unavailable",
      "Whisper Small: Speech model error\nThe file is not a speech model",
    ],
  ])("%s", (_case, changes, dictating, line, tooltip) => {
    const status = deriveSpeechStatus({ ...inputs, ...changes });
    expect(statusLineText(status, dictating, t)).toBe(line);
    expect(statusTooltip(status, t)).toBe(tooltip);
  });
});
