import { describe, expect, it } from "vitest";
import {
  baseLanguages,
  builtInState,
  cardStatus,
  catalogModels,
  modelSizeText,
  nextDownloadStats,
  quantisationTag,
  type CardStatusInputs,
} from "./modelFacts";
import { model } from "../../testing/modelRecords";

describe("model size text", () => {
  it.each([
    [0, null],
    [-3, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [undefined, null],
    [12.34, "12.3 MB"],
    [99.96, "100.0 MB"],
    [512, "512 MB"],
    [1023.4, "1,023 MB"],
    [1024, "1.0 GB"],
    [1536, "1.5 GB"],
    [10_240, "10 GB"],
    [2_048_000, "2,000 GB"],
  ])("%s MB reads %s", (size, text) => {
    expect(modelSizeText(size)).toBe(text);
  });

  it("groups and marks decimals as the interface language does", () => {
    expect(modelSizeText(1536, "de")).toBe("1,5 GB");
    expect(modelSizeText(1023.4, "de")).toBe("1.023 MB");
  });
});

describe("quantisation tag", () => {
  it.each([
    ["parakeet-unified-en-0.6b-Q8_0.gguf", "Q8_0"],
    ["whisper-small.iq4_xs.gguf", "IQ4_XS"],
    ["model_q5_k_m.GGUF", "Q5_K_M"],
    ["model-q4.gguf", "Q4"],
    ["model.f16.gguf", "F16"],
    ["model-bf16.gguf", "BF16"],
    ["model_F32.gguf", "F32"],
    ["model-Q8_0.bin", null],
    ["Q8_0.gguf", null], // no separator before it
    ["model-Q8_0.gguf.partial", null],
    ["ggml-large-v3.bin", null],
  ])("%s gives %s", (file, tag) => {
    expect(quantisationTag(file)).toBe(tag);
  });
});

describe("languages", () => {
  it.each([
    [["en-US", "en-GB"], ["en"]],
    [["zh-Hans", "en", "zh-Hant", "ja"], ["zh", "en", "ja"]],
    [[], []],
  ])("%j counts as %j", (languages, bases) => {
    expect(baseLanguages(languages)).toEqual(bases);
  });
});

describe("catalog", () => {
  it("leaves out the built-in model and legacy ones not installed, and puts installed, then multilingual first", () => {
    const legacy = { source: { Url: { url: "https://example/old.bin", sha256: null } } } as const;
    const models = [
      model("english-a"),
      model("multi-a", { supported_languages: ["en", "de"] }),
      model("builtin", { is_bundled: true, is_downloaded: true }),
      model("old-missing", legacy),
      model("old-installed", { ...legacy, is_downloaded: true }),
      model("english-b"),
      model("custom", { is_custom: true, source: "Local" }),
      model("multi-b", { supported_languages: ["fr-FR", "fr-CA", "en"] }),
      model("installed", { is_downloaded: true }),
    ];
    expect(catalogModels(models).map((m) => m.id)).toEqual([
      "old-installed",
      "custom",
      "installed",
      "multi-a",
      "multi-b",
      "english-a",
      "english-b",
    ]);
  });

  it.each([
    ["the built-in model is current", [model("b", { is_bundled: true }), model("x", { is_downloaded: true })], "b", "builtIn"],
    ["another model is current beside a built-in one", [model("b", { is_bundled: true }), model("x")], "x", "otherWithBuiltIn"],
    ["an installed model, no built-in one", [model("x", { is_downloaded: true })], "x", "otherNoBuiltIn"],
    ["a current model that is not installed", [model("x")], "x", "none"],
    ["no current model", [model("x", { is_downloaded: true })], "", "none"],
  ])("%s", (_case, models, current, state) => {
    expect(builtInState(models, current)).toBe(state);
  });
});

describe("card status", () => {
  const none: CardStatusInputs = {
    extracting: new Set(),
    verifying: new Set(),
    downloading: new Set(),
    switchingTo: null,
    currentId: "",
  };
  const m = model("m");
  it.each([
    ["extracting wins over everything", { extracting: new Set(["m"]), verifying: new Set(["m"]), downloading: new Set(["m"]) }, m, "extracting"],
    ["verifying over downloading", { verifying: new Set(["m"]), downloading: new Set(["m"]), currentId: "m" }, m, "verifying"],
    ["downloading over switching", { downloading: new Set(["m"]), switchingTo: "m" }, m, "downloading"],
    ["switching over active", { switchingTo: "m", currentId: "m" }, m, "switching"],
    ["the current model is active even when not installed", { currentId: "m" }, m, "active"],
    ["an installed model is available", {}, model("m", { is_downloaded: true }), "available"],
    ["another model's download does not count", { downloading: new Set(["n"]) }, m, "downloadable"],
  ] as const)("%s", (_case, inputs, which, status) => {
    expect(cardStatus(which, { ...none, ...inputs })).toBe(status);
  });
});

describe("download speed", () => {
  const MB = 1_048_576;
  it("starts at 0, ignores records within half a second and blends later rates", () => {
    const first = nextDownloadStats(undefined, 5 * MB, 1000);
    expect(first).toEqual({ startMs: 1000, lastMs: 1000, bytes: 5 * MB, speed: 0 });
    expect(nextDownloadStats(first, 9 * MB, 1500)).toBe(first);
    const second = nextDownloadStats(first, 9 * MB, 3000);
    expect(second).toEqual({ startMs: 1000, lastMs: 3000, bytes: 9 * MB, speed: 2 });
    const third = nextDownloadStats(second, 13 * MB, 4000);
    expect(third.speed).toBeCloseTo(2 * 0.8 + 4 * 0.2);
  });

  it("never measures a negative rate", () => {
    const first = nextDownloadStats(undefined, 10 * MB, 0);
    expect(nextDownloadStats(first, 2 * MB, 1000).speed).toBe(0);
  });
});
