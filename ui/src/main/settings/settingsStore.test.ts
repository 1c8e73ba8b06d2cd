import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands, type AppSettings } from "../../shared/ipc/commands";
import { FakeTransport, type Call } from "../../testing/fakeTransport";
import { setTransport } from "../../shared/ipc/transport";
import { DEFAULT_DEVICE, SettingsStore } from "./settingsStore";

const STORED = {
  debug_mode: false,
  push_to_talk: true,
  audio_feedback: true,
  app_language: "en",
  selected_microphone: "USB Headset",
  clamshell_microphone: null,
  selected_output_device: null,
  always_on_microphone: false,
  review_instant_apply: false,
  bindings: {
    transcribe: { id: "transcribe", name: "Transcribe", description: "", default_binding: "ctrl+space", current_binding: "ctrl+space" },
  },
} as unknown as AppSettings;

const DEFAULTS = { ...STORED, debug_mode: true } as AppSettings;

type Answer = (call: Call) => unknown;

/** A program that answers the settings reads and the listens, and hands every other call to `answer`. */
function program(answer: Answer = () => null): FakeTransport {
  const fake = new FakeTransport((call) => {
    if (call.command === "get_app_settings") return structuredClone(STORED);
    if (call.command === "get_default_settings") return structuredClone(DEFAULTS);
    if (call.command === "check_custom_sounds") return { start: false, stop: false };
    if (call.command === "plugin:event|listen") return 1;
    return answer(call);
  });
  setTransport(fake);
  return fake;
}

async function loadedStore(): Promise<SettingsStore> {
  const store = new SettingsStore(commands);
  await store.initialise();
  return store;
}

const warn = vi.fn();
beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(warn);
});
afterEach(() => {
  setTransport(undefined);
  vi.restoreAllMocks();
  warn.mockReset();
});

describe("update setting", () => {
  it.each([
    ["a flag through its own command", "debug_mode", true, "change_debug_mode_setting", { enabled: true }],
    ["a flag with a command of another name", "push_to_talk", false, "change_ptt_setting", { enabled: false }],
    ["the always-on microphone", "always_on_microphone", true, "update_microphone_mode", { alwaysOn: true }],
    ["the device named Default as the system's choice", "selected_microphone", "Default", "set_selected_microphone", { deviceName: "default" }],
    ["no device as the system's choice", "selected_output_device", null, "set_selected_output_device", { deviceName: "default" }],
    ["a named device as it is", "clamshell_microphone", "Desk Mic", "set_clamshell_microphone", { deviceName: "Desk Mic" }],
    ["the interface language", "app_language", "ar", "change_app_language_setting", { language: "ar" }],
  ] as const)("stores %s and keeps the page's value", async (_case, key, value, command, args) => {
    const fake = program();
    const store = await loadedStore();
    await store.updateSetting(key, value as never);
    expect(fake.calls.at(-1)).toEqual({ command, args });
    expect(store.getSetting(key)).toBe(value);
    expect(store.isUpdating(key)).toBe(false);
  });

  it.each([
    ["an error reply", "cannot write the settings file"],
    ["a call that never reached the program", new Error("the page host refused the call: HTTP 403")],
  ])("shows the new value at once, busy, and the old one again after %s", async (_case, failure) => {
    let answer: () => void = () => {};
    const pending = new Promise<void>((resolve) => (answer = resolve));
    program((call) => (call.command === "change_debug_mode_setting" ? pending.then(() => Promise.reject(failure)) : null));
    const store = await loadedStore();
    const storing = store.updateSetting("debug_mode", true);
    expect(store.getSetting("debug_mode")).toBe(true);
    expect(store.isUpdating("debug_mode")).toBe(true);
    answer();
    await storing;
    expect(store.getSetting("debug_mode")).toBe(false);
    expect(store.isUpdating("debug_mode")).toBe(false);
    expect(warn).toHaveBeenCalledWith("Failed to update setting debug_mode:", failure);
  });

  it("a refusal of a command that answers no result counts the same", async () => {
    program((call) => {
      if (call.command === "set_review_instant_apply") throw "cannot write the settings file";
      return null;
    });
    const store = await loadedStore();
    await store.updateSetting("review_instant_apply", true);
    expect(store.getSetting("review_instant_apply")).toBe(false);
    expect(warn).toHaveBeenCalledWith("Failed to update setting review_instant_apply:", "cannot write the settings file");
  });

  it("a refused change puts back the whole record of its start, also a key changed after it", async () => {
    let refuse: () => void = () => {};
    const refused = new Promise<void>((resolve) => (refuse = resolve));
    program((call) => {
      if (call.command === "change_debug_mode_setting") return refused.then(() => Promise.reject("refused"));
      return null;
    });
    const store = await loadedStore();
    const first = store.updateSetting("debug_mode", true);
    await store.updateSetting("push_to_talk", false);
    expect(store.getSetting("push_to_talk")).toBe(false);
    refuse();
    await first;
    expect(store.getSetting("debug_mode")).toBe(false);
    expect(store.getSetting("push_to_talk")).toBe(true);
  });

  it("a key without a command changes the page's copy only, with a warning", async () => {
    const fake = program();
    const store = await loadedStore();
    const before = fake.calls.length;
    await store.updateSetting("model_unload_timeout", "min5");
    expect(fake.calls.length).toBe(before);
    expect(store.getSetting("model_unload_timeout")).toBe("min5");
    expect(warn).toHaveBeenCalledWith("No handler for setting: model_unload_timeout");
  });

  it("reset stores the default value, and does nothing for a key the defaults lack", async () => {
    const fake = program();
    const store = await loadedStore();
    await store.resetSetting("debug_mode");
    expect(fake.calls.at(-1)).toEqual({ command: "change_debug_mode_setting", args: { enabled: true } });
    const before = fake.calls.length;
    await store.resetSetting("log_level");
    expect(fake.calls.length).toBe(before);
  });
});

describe("the program's own changes", () => {
  it("settings-changed takes the key over; a model change reads the record again", async () => {
    const fake = program();
    const store = await loadedStore();
    fake.deliver("settings-changed", { setting: "debug_mode", value: true });
    expect(store.getSetting("debug_mode")).toBe(true);
    const reads = fake.commands().filter((command) => command === "get_app_settings").length;
    fake.deliver("model-state-changed", { event_type: "selection_changed", model_id: "m", model_name: "M", error: null });
    await vi.waitFor(() => expect(store.getSetting("debug_mode")).toBe(false));
    expect(fake.commands().filter((command) => command === "get_app_settings").length).toBe(reads + 1);
  });

  it("an unreadable record ends loading and keeps no copy", async () => {
    setTransport(new FakeTransport((call) => (call.command === "plugin:event|listen" ? 1 : Promise.reject("store unreadable"))));
    const store = await loadedStore();
    expect(store.current.loading).toBe(false);
    expect(store.current.settings).toBeNull();
    expect(warn).toHaveBeenCalledWith("Failed to load settings:", "store unreadable");
  });
});

describe("bindings", () => {
  it.each([
    ["success false with its text", { success: false, binding: null, error: "Shortcut already in use" }, "Shortcut already in use"],
    ["success false without a text", { success: false, binding: null, error: null }, "Failed to update binding"],
  ])("a refusal by %s restores the old binding and reaches the caller", async (_case, reply, text) => {
    program((call) => (call.command === "change_binding" ? reply : null));
    const store = await loadedStore();
    await expect(store.updateBinding("transcribe", "ctrl+shift+d")).rejects.toBe(text);
    expect(store.getSetting("bindings")?.transcribe?.current_binding).toBe("ctrl+space");
    expect(store.isUpdating("binding_transcribe")).toBe(false);
  });
});

describe("device lists", () => {
  it.each([
    ["the program's own default entry is not repeated", [{ index: "0", name: "default", is_default: true }, { index: "1", name: "USB Headset", is_default: false }], ["Default", "USB Headset"]],
    ["an error reply leaves the default entry alone", "no audio host", ["Default"]],
  ])("%s", async (_case, devices, names) => {
    program((call) => {
      if (call.command !== "get_available_microphones") return null;
      if (typeof devices === "string") throw devices;
      return devices;
    });
    const store = await loadedStore();
    await store.refreshAudioDevices();
    expect(store.current.audioDevices.map((device) => device.name)).toEqual(names);
    expect(store.current.audioDevices[0]).toEqual(DEFAULT_DEVICE);
  });
});
