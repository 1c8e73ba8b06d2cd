import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppSettings } from "../../shared/ipc/commands";
import { setTransport } from "../../shared/ipc/transport";
import { FakeTransport, type Call } from "../../testing/fakeTransport";
import { settingsStore } from "../settings/useSettings";
import { BindingEdit } from "./editSession";

const binding = (id: string, current: string) => ({ id, name: id, description: "", default_binding: "ctrl+space", current_binding: current });

const STORED = {
  keyboard_implementation: "brisko_keys",
  bindings: { transcribe: binding("transcribe", "ctrl+space"), next_field: binding("next_field", "") },
} as unknown as AppSettings;

/** The program: settings reads answered, every other call recorded and answered by `answer` (a throw is a refusal). */
async function program(answer: (call: Call) => unknown = () => null): Promise<FakeTransport> {
  const fake = new FakeTransport((call) => {
    if (call.command === "get_app_settings" || call.command === "get_default_settings") return structuredClone(STORED);
    if (call.command === "check_custom_sounds") return { start: false, stop: false };
    if (call.command === "plugin:event|listen") return 1;
    return answer(call);
  });
  setTransport(fake);
  await settingsStore.initialise();
  // The page's one store: each case starts from the stored record.
  await settingsStore.refreshSettings();
  fake.calls.length = 0;
  return fake;
}

/** The edit's calls to the program, as "command args". */
const asked = (fake: FakeTransport) =>
  fake.calls.filter((call) => !call.command.startsWith("plugin:")).map((call) => `${call.command} ${JSON.stringify(call.args)}`);

const suspend = (id: string) => `suspend_binding {"id":"${id}"}`;
const resume = (id: string) => `resume_binding {"id":"${id}"}`;
const change = (id: string, key: string) => `change_binding {"id":"${id}","binding":"${key}"}`;
const RECORD = 'start_brisko_keys_recording {"bindingId":"transcribe"}';
const STOP = "stop_brisko_keys_recording {}";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  setTransport(undefined);
  vi.restoreAllMocks();
});

describe("one edit of a binding", () => {
  type End = { finish: string } | "abandon";
  it.each<[string, boolean, string, End, string[]]>([
    ["page capture, stored", false, "transcribe", { finish: "ctrl+k" }, [suspend("transcribe"), change("transcribe", "ctrl+k")]],
    ["page capture, abandoned: the old key back", false, "transcribe", "abandon", [suspend("transcribe"), change("transcribe", "ctrl+space")]],
    ["page capture of a binding without a key, abandoned", false, "next_field", "abandon", [suspend("next_field"), resume("next_field")]],
    ["hook capture, stored", true, "transcribe", { finish: "Ctrl+K" }, [suspend("transcribe"), RECORD, change("transcribe", "Ctrl+K"), STOP]],
    ["hook capture, abandoned: the old key back", true, "transcribe", "abandon", [suspend("transcribe"), RECORD, STOP, change("transcribe", "ctrl+space")]],
  ])("%s", async (_case, viaHook, id, end, expected) => {
    const fake = await program((call) => (call.command === "change_binding" ? { success: true, binding: null, error: null } : null));
    const edit = await BindingEdit.begin(id, viaHook);
    expect(edit).toBeDefined();
    // The old hotkey is out of service before the capture listens.
    expect(asked(fake)).toEqual(expected.slice(0, viaHook ? 2 : 1));
    if (end === "abandon") await edit!.abandon();
    else await edit!.finish(end.finish);
    await edit!.abandon();  // an edit ends once
    expect(asked(fake)).toEqual(expected);
  });

  it("puts the old key back when the new one is refused", async () => {
    const fake = await program((call) => {
      if (call.command !== "change_binding") return null;
      const key = (call.args as { binding: string }).binding;
      return key === "q" ? { success: false, binding: null, error: "refused" } : { success: true, binding: null, error: null };
    });
    const edit = await BindingEdit.begin("transcribe", true);
    await edit!.finish("q");
    expect(asked(fake)).toEqual([suspend("transcribe"), RECORD, change("transcribe", "q"), change("transcribe", "ctrl+space"), STOP]);
  });

  it("resumes the hotkey when the hook cannot record", async () => {
    const fake = await program((call) => {
      if (call.command === "start_brisko_keys_recording") throw "Already recording";
      return null;
    });
    expect(await BindingEdit.begin("transcribe", true)).toBeUndefined();
    expect(asked(fake)).toEqual([suspend("transcribe"), RECORD, resume("transcribe")]);
  });
});
