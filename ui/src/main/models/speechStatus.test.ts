import { describe, expect, it } from "vitest";
import { deriveSpeechStatus, type SpeechInputs } from "./speechStatus";

const base: SpeechInputs = {
  modelsLoaded: true,
  currentId: "m",
  currentInstalled: false,
  engine: "unknown",
  engineError: null,
  downloads: new Map(),
  verifyingOrExtracting: false,
  defaultProgress: null,
  modelName: "Model M",
};

describe("speech status", () => {
  it.each<[string, Partial<SpeechInputs>, string, number | null]>([
    ["an engine loading comes first, even before the list", { engine: "loading", modelsLoaded: false }, "loading", null],
    ["a loaded engine is ready whatever else runs", { engine: "loaded", downloads: new Map([["x", 40]]) }, "ready", null],
    ["no list yet", { modelsLoaded: false, currentInstalled: true }, "loading", null],
    ["an installed model is ready before its first load", { currentInstalled: true, downloads: new Map([["x", 40]]) }, "ready", null],
    ["an installed model whose load failed", { currentInstalled: true, engine: "error", engineError: "bad file" }, "error", null],
    ["the current model's download counts first", { downloads: new Map([["x", 10], ["m", 62.6]]) }, "downloading", 63],
    ["else the first download", { downloads: new Map([["x", 10.2], ["y", 80]]) }, "downloading", 10],
    ["a percentage past the end is clamped", { downloads: new Map([["m", 130]]) }, "downloading", 100],
    ["a percentage that is no number is 0", { downloads: new Map([["m", Number.NaN]]) }, "downloading", 0],
    ["the default model's download under way", { defaultProgress: { downloaded: 250, total: 1000 } }, "downloading", 25],
    ["the default model's download complete is preparing", { defaultProgress: { downloaded: 1000, total: 1000 } }, "preparing", null],
    ["a default download of unknown size does not count", { defaultProgress: { downloaded: 10, total: 0 } }, "missing", null],
    ["verifying or extracting", { verifyingOrExtracting: true }, "preparing", null],
    ["a download beats preparing", { verifyingOrExtracting: true, downloads: new Map([["x", 5]]) }, "downloading", 5],
    ["an engine error with nothing running", { engine: "error", engineError: "bad file" }, "error", null],
    ["nothing installed, nothing running", {}, "missing", null],
  ])("%s", (_case, inputs, kind, percent) => {
    const status = deriveSpeechStatus({ ...base, ...inputs });
    expect([status.kind, status.percent]).toEqual([kind, percent]);
    expect(status.labelKey).toBe(`speechStatus.${kind}`);
    expect(status.announceKey).toBe(`speechStatus.announce.${kind}`);
  });

  it("gives the tone, the fix, the hint and the error with the kind", () => {
    const pick = (inputs: Partial<SpeechInputs>) => {
      const { tone, needsFix, hintKey, error, modelName } = deriveSpeechStatus({ ...base, ...inputs });
      return { tone, needsFix, hintKey, error, modelName };
    };
    expect(pick({ currentInstalled: true, engine: "unloaded" })).toEqual({
      tone: "ready",
      needsFix: false,
      hintKey: "speechStatus.hint.loadsOnDemand",
      error: null,
      modelName: "Model M",
    });
    expect(pick({ currentInstalled: true }).hintKey).toBeNull();
    expect(pick({ engine: "loading" })).toMatchObject({ tone: "busy", needsFix: false });
    expect(pick({ engine: "error", engineError: "bad file" })).toMatchObject({ tone: "error", needsFix: true, error: "bad file" });
    // Only the error kind carries the engine's text.
    expect(pick({ engineError: "stale" })).toMatchObject({ tone: "error", needsFix: true, error: null });
  });

  it("drops the default model's progress once a model is installed or the engine loads one", () => {
    const running = { defaultProgress: { downloaded: 100, total: 1000 } };
    expect(deriveSpeechStatus({ ...base, ...running, engine: "error", engineError: "x" }).kind).toBe("downloading");
    expect(deriveSpeechStatus({ ...base, ...running, currentInstalled: true, engine: "error", engineError: "x" }).kind).toBe("error");
  });
});
