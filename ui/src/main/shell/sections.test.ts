import { describe, expect, it } from "vitest";
import type { AppSettings } from "../../shared/ipc/commands";
import { gatedSection, visibleGroups } from "./sections";
import { modelStateToast, recordingErrorToast } from "./errorToasts";

const settings = (debug: boolean, postProcess: boolean) => ({ debug_mode: debug, post_process_enabled: postProcess }) as AppSettings;
const none = { aiChat: false, cloudPostProcess: false };
const all = { aiChat: true, cloudPostProcess: true };

describe("sidebar", () => {
  it.each([
    ["settings not loaded, nothing offered", null, none, [["home"], ["phrases", "general", "cleanup", "dictionaries"], ["history"], ["advanced", "about"]]],
    ["debug mode on", settings(true, false), none, [["home"], ["phrases", "general", "cleanup", "dictionaries"], ["history"], ["advanced", "debug", "about"]]],
    ["chat offered", settings(false, false), { aiChat: true, cloudPostProcess: false }, [["home"], ["phrases", "general", "cleanup", "dictionaries"], ["chat", "history"], ["advanced", "about"]]],
    ["post-processing offered but off", settings(false, false), all, [["home"], ["phrases", "general", "cleanup", "dictionaries"], ["chat", "history"], ["advanced", "about"]]],
    ["post-processing offered and on", settings(false, true), all, [["home"], ["phrases", "general", "cleanup", "dictionaries"], ["chat", "history", "postprocessing"], ["advanced", "about"]]],
    ["post-processing on but not offered", settings(false, true), none, [["home"], ["phrases", "general", "cleanup", "dictionaries"], ["history"], ["advanced", "about"]]],
  ])("%s", (_case, current, edition, shown) => {
    const groups = visibleGroups(current, edition);
    expect(groups.map((group) => group.sections.map((section) => section.id))).toEqual(shown);
    expect(groups.map((group) => group.headingKey)).toEqual([undefined, "sidebar.groups.dictate", "sidebar.groups.review", "sidebar.groups.system"]);
  });

  it.each([
    ["chat", { aiChat: false }, "home"],
    ["chat", {}, "chat"],
    ["chat", { aiChat: true }, "chat"],
    ["postprocessing", { cloudPostProcess: false }, "home"],
    ["postprocessing", { aiChat: false }, "postprocessing"],
    ["debug", { aiChat: false, cloudPostProcess: false }, "debug"],
  ])("%s, once the edition said %j, shows %s", (current, known, shown) => {
    expect(gatedSection(current, known)).toBe(shown);
  });
});

describe("error toasts", () => {
  const t = (key: string, values: Record<string, unknown> = {}) =>
    key in TEXTS ? TEXTS[key]!.replace(/\{\{(\w+)\}\}/g, (_m, name: string) => String(values[name])) : String(values.defaultValue ?? key);
  const TEXTS: Record<string, string> = {
    "errors.micPermissionDeniedTitle": "Microphone Access Denied",
    "errors.micPermissionDenied.windows": "Enable microphone access in Settings",
    "errors.micPermissionDenied.generic": "Microphone access was denied",
    "errors.noInputDeviceTitle": "No Microphone Found",
    "errors.noInputDevice": "No audio input device was detected.",
    "errors.recordingFailed": "Failed to start recording: {{error}}",
    "errors.modelLoadFailed": "Failed to load model: {{model}}",
    "errors.modelLoadFailedUnknown": "unknown model",
  };

  it.each([
    [{ error_type: "microphone_permission_denied", detail: "" }, "windows", { title: "Microphone Access Denied", description: "Enable microphone access in Settings" }],
    [{ error_type: "microphone_permission_denied", detail: "" }, "linux", { title: "Microphone Access Denied", description: "Microphone access was denied" }],
    [{ error_type: "no_input_device", detail: "" }, "windows", { title: "No Microphone Found", description: "No audio input device was detected." }],
    [{ error_type: "unknown", detail: "device busy" }, "windows", { title: "Failed to start recording: device busy" }],
    [{ error_type: "unknown" }, "windows", { title: "Failed to start recording: Unknown error" }],
  ] as const)("recording error %j on %s", (payload, platform, toast) => {
    expect(recordingErrorToast(t, payload, platform)).toEqual(toast);
  });

  it.each([
    [{ event_type: "loading_failed", model_name: "Parakeet V3", error: "file is damaged" }, { title: "Failed to load model: Parakeet V3", description: "file is damaged" }],
    [{ event_type: "loading_failed", model_name: "", error: "file is damaged" }, { title: "Failed to load model: unknown model", description: "file is damaged" }],
    [{ event_type: "loading_completed", model_name: "Parakeet V3", error: null }, undefined],
  ])("model state %j", (payload, toast) => {
    expect(modelStateToast(t, payload)).toEqual(toast);
  });
});
