// The Advanced page's rules that need no page: custom-word input, the
// accelerator lists, and which settings a choice writes.

export const MAX_CUSTOM_WORD = 50;

/** The word a custom-word entry adds: trimmed, without < > " and '. */
export function customWordOf(raw: string): string {
  return raw.trim().replace(/[<>"']/g, "");
}

export type WordCheck = { word: string } | { refused: "invalid" } | { refused: "duplicate"; word: string };

export function checkCustomWord(raw: string, words: readonly string[]): WordCheck {
  const word = customWordOf(raw);
  if (word === "" || /\s/.test(word) || [...word].length > MAX_CUSTOM_WORD) return { refused: "invalid" };
  if (words.includes(word)) return { refused: "duplicate", word };
  return { word };
}

/** The Add button waits for a usable entry (Enter still trims blanks around a word). */
export function addDisabled(raw: string, busy: boolean): boolean {
  const trimmed = raw.trim();
  return trimmed === "" || raw.includes(" ") || [...trimmed].length > MAX_CUSTOM_WORD || busy;
}

export type GpuDevice = { id: number; name: string; total_vram_mb: number };
export type Option = { value: string; label: string };

export function gpuLabel(device: GpuDevice): string {
  const mb = device.total_vram_mb;
  return `${device.name} (${mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB` : `${mb} MB`})`;
}

export function transcribeOptions(devices: readonly GpuDevice[], autoLabel: string): Option[] {
  return [
    { value: "auto", label: autoLabel },
    ...devices.map((device) => ({ value: `gpu:${device.id}`, label: gpuLabel(device) })),
    { value: "cpu", label: "CPU" },
  ];
}

export function shownTranscribeValue(accelerator: string | undefined, device: number | undefined): string {
  if (accelerator === "cpu") return "cpu";
  if (accelerator === "gpu" && (device ?? -1) >= 0) return `gpu:${device}`;
  return "auto";
}

/** The two keys a transcription-accelerator choice writes, in order. */
export function transcribeWrites(value: string): { accelerator: "auto" | "cpu" | "gpu"; device: number } {
  if (value === "cpu") return { accelerator: "cpu", device: -1 };
  const gpu = /^gpu:(\d+)$/.exec(value);
  if (gpu) return { accelerator: "gpu", device: Number(gpu[1]) };
  return { accelerator: "auto", device: -1 };
}

const ORT_LABELS: Record<string, string> = { auto: "Auto", cpu: "CPU", cuda: "CUDA", directml: "DirectML", rocm: "ROCm" };

export function ortOptions(names: readonly string[]): Option[] {
  const values = names.includes("auto") ? [...names] : ["auto", ...names];
  return values.map((value) => ({ value, label: ORT_LABELS[value] ?? value }));
}

/** The ONNX row is worth showing only when the build offers a real choice. */
export function showOrtRow(options: readonly Option[]): boolean {
  return options.length > 2;
}

export const UNLOAD_VALUES = ["never", "immediately", "min2", "min5", "min10", "min15", "hour1"] as const;

export function unloadValues(debugMode: boolean): string[] {
  return debugMode ? [...UNLOAD_VALUES, "sec15"] : [...UNLOAD_VALUES];
}

export function autoSubmitShown(autoSubmit: boolean | undefined, key: string | undefined): string {
  return autoSubmit ? (key ?? "enter") : "off";
}

export type SettingWrite = ["auto_submit", boolean] | ["auto_submit_key", string];

/** What choosing an auto-submit option writes: off only clears the switch; a key is stored, then the switch set. */
export function autoSubmitWrites(choice: string, autoSubmit: boolean | undefined): SettingWrite[] {
  if (choice === "off") return [["auto_submit", false]];
  const writes: SettingWrite[] = [["auto_submit_key", choice]];
  if (!autoSubmit) writes.push(["auto_submit", true]);
  return writes;
}

/** "Keep latest N": the history limit, 5 when it is absent or 0. */
export function retentionCount(historyLimit: number | undefined): number {
  return historyLimit ? historyLimit : 5;
}

/** A history-limit entry that is a whole number of at least 0, or null. */
export function historyLimitOf(text: string): number | null {
  return /^\d+$/.test(text.trim()) ? Number(text.trim()) : null;
}
