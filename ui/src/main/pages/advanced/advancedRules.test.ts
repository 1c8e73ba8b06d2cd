import { describe, expect, it } from "vitest";
import {
  addDisabled,
  autoSubmitShown,
  autoSubmitWrites,
  checkCustomWord,
  gpuLabel,
  historyLimitOf,
  ortOptions,
  retentionCount,
  showOrtRow,
  shownTranscribeValue,
  transcribeOptions,
  transcribeWrites,
  unloadValues,
} from "./advancedRules";

describe("custom words", () => {
  it.each([
    ["  Hemoglobin  ", [], { word: "Hemoglobin" }],
    ["o'clock", [], { word: "oclock" }],
    ['<"mg">', [], { word: "mg" }],
    ["two words", [], { refused: "invalid" }],
    ["   ", [], { refused: "invalid" }],
    ["<>", [], { refused: "invalid" }],
    ["a".repeat(50), [], { word: "a".repeat(50) }],
    ["a".repeat(51), [], { refused: "invalid" }],
    ["é".repeat(50), [], { word: "é".repeat(50) }],
    ["Hemoglobin", ["Hemoglobin"], { refused: "duplicate", word: "Hemoglobin" }],
    [" hemoglobin", ["Hemoglobin"], { word: "hemoglobin" }],
  ])("%j with %j", (raw, words, outcome) => {
    expect(checkCustomWord(raw, words)).toEqual(outcome);
  });

  it.each([
    ["", false, true],
    ["word", false, false],
    ["word", true, true],
    [" word", false, true],
    ["two words", false, true],
    ["a".repeat(51), false, true],
  ])("Add button for %j (busy %s) disabled: %s", (raw, busy, disabled) => {
    expect(addDisabled(raw, busy)).toBe(disabled);
  });
});

describe("acceleration", () => {
  it.each([
    [{ id: 0, name: "RTX 4070", total_vram_mb: 8192 }, "RTX 4070 (8.0 GB)"],
    [{ id: 1, name: "iGPU", total_vram_mb: 512 }, "iGPU (512 MB)"],
    [{ id: 2, name: "Edge", total_vram_mb: 1024 }, "Edge (1.0 GB)"],
    [{ id: 3, name: "Odd", total_vram_mb: 1536 }, "Odd (1.5 GB)"],
  ])("%j is labelled %s", (device, label) => {
    expect(gpuLabel(device)).toBe(label);
  });

  it("transcription options: Auto, each device, CPU", () => {
    expect(transcribeOptions([{ id: 3, name: "A", total_vram_mb: 2048 }], "Auto")).toEqual([
      { value: "auto", label: "Auto" },
      { value: "gpu:3", label: "A (2.0 GB)" },
      { value: "cpu", label: "CPU" },
    ]);
  });

  it.each([
    ["cpu", 2, "cpu"],
    ["gpu", 2, "gpu:2"],
    ["gpu", 0, "gpu:0"],
    ["gpu", -1, "auto"],
    ["gpu", undefined, "auto"],
    ["auto", 1, "auto"],
    [undefined, undefined, "auto"],
  ])("shown value of %s/%s: %s", (accelerator, device, shown) => {
    expect(shownTranscribeValue(accelerator, device)).toBe(shown);
  });

  it.each([
    ["cpu", { accelerator: "cpu", device: -1 }],
    ["gpu:4", { accelerator: "gpu", device: 4 }],
    ["auto", { accelerator: "auto", device: -1 }],
  ])("choosing %s writes %j", (value, writes) => {
    expect(transcribeWrites(value)).toEqual(writes);
  });

  it.each([
    [["auto", "cpu"], ["Auto", "CPU"], false],
    [["cpu"], ["Auto", "CPU"], false],
    [["cpu", "cuda"], ["Auto", "CPU", "CUDA"], true],
    [["auto", "cpu", "directml", "rocm", "openvino"], ["Auto", "CPU", "DirectML", "ROCm", "openvino"], true],
  ])("ONNX names %j", (names, labels, shown) => {
    const options = ortOptions(names);
    expect(options.map((option) => option.label)).toEqual(labels);
    expect(options[0]!.value).toBe("auto");
    expect(showOrtRow(options)).toBe(shown);
  });
});

describe("settings a choice writes", () => {
  it("the unload list has the debug choice only in debug mode", () => {
    expect(unloadValues(false)).toHaveLength(7);
    expect(unloadValues(true)).toEqual(["never", "immediately", "min2", "min5", "min10", "min15", "hour1", "sec15"]);
  });

  it.each([
    ["enter", false, [["auto_submit_key", "enter"], ["auto_submit", true]]],
    ["ctrl_enter", true, [["auto_submit_key", "ctrl_enter"]]],
    ["off", true, [["auto_submit", false]]],
    ["off", false, [["auto_submit", false]]],
  ])("auto submit %s while on=%s", (choice, on, writes) => {
    expect(autoSubmitWrites(choice, on)).toEqual(writes);
  });

  it.each([
    [false, "ctrl_enter", "off"],
    [true, "ctrl_enter", "ctrl_enter"],
    [true, undefined, "enter"],
    [undefined, "enter", "off"],
  ])("auto submit shown for %s/%s: %s", (on, key, shown) => {
    expect(autoSubmitShown(on, key)).toBe(shown);
  });

  it.each([
    [undefined, 5],
    [0, 5],
    [12, 12],
  ])("retention keeps %s as %i", (limit, count) => {
    expect(retentionCount(limit)).toBe(count);
  });

  it.each([
    ["12", 12],
    ["0", 0],
    [" 7 ", 7],
    ["-1", null],
    ["2.5", null],
    ["", null],
    ["1e3", null],
  ])("history limit %j: %j", (text, limit) => {
    expect(historyLimitOf(text)).toBe(limit);
  });
});
