import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commands } from "../../shared/ipc/commands";
import { setTransport } from "../../shared/ipc/transport";
import { FakeTransport, type Call } from "../../testing/fakeTransport";
import { model } from "../../testing/modelRecords";
import { activatePreinstalledModel } from "./activatePreinstalled";

const warnings: unknown[][] = [];
beforeEach(() => {
  warnings.length = 0;
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args));
});
afterEach(() => vi.restoreAllMocks());

function program(answers: Partial<Record<string, (call: Call) => unknown>>): FakeTransport {
  const fake = new FakeTransport((call) => answers[call.command]?.(call) ?? null);
  setTransport(fake);
  return fake;
}

const installed = { get_current_model: () => "m", get_model_info: () => model("m", { is_downloaded: true }) };

describe("taking a preinstalled model into use", () => {
  it.each<[string, Partial<Record<string, (call: Call) => unknown>>, boolean, string[]]>([
    ["an installed current model is activated", installed, true, ["get_current_model", "get_model_info", "set_active_model"]],
    ["no current model", { get_current_model: () => "" }, false, ["get_current_model"]],
    ["the current model is unreadable", { get_current_model: () => Promise.reject("store locked") }, false, ["get_current_model"]],
    ["the registry does not know it", { get_current_model: () => "m", get_model_info: () => null }, false, ["get_current_model", "get_model_info"]],
    [
      "it is not downloaded",
      { get_current_model: () => "m", get_model_info: () => model("m") },
      false,
      ["get_current_model", "get_model_info"],
    ],
    [
      "the program will not activate it",
      { ...installed, set_active_model: () => Promise.reject("engine busy") },
      false,
      ["get_current_model", "get_model_info", "set_active_model"],
    ],
    ["a call throws", { get_current_model: () => Promise.reject(new Error("bridge down")) }, false, ["get_current_model"]],
  ])("%s", async (_case, answers, result, calls) => {
    const fake = program(answers);
    expect(await activatePreinstalledModel(commands)).toBe(result);
    expect(fake.commands()).toEqual(calls);
  });

  it("logs why an activation failed", async () => {
    program({ ...installed, set_active_model: () => Promise.reject("engine busy") });
    await activatePreinstalledModel(commands);
    program({ get_current_model: () => Promise.reject(new Error("bridge down")) });
    await activatePreinstalledModel(commands);
    expect(warnings.map((args) => args[0])).toEqual(["Failed to activate the preinstalled model:", "Failed to check for a preinstalled model:"]);
    expect(warnings[0]![1]).toBe("engine busy");
  });

  it("shares one activation between callers while it runs, and starts afresh after", async () => {
    let release!: (id: string) => void;
    const fake = program({ ...installed, get_current_model: () => new Promise<string>((resolve) => (release = resolve)) });
    const first = activatePreinstalledModel(commands);
    const second = activatePreinstalledModel(commands);
    expect(second).toBe(first);
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    release("m");
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(fake.commands().filter((c) => c === "set_active_model")).toHaveLength(1);
    const third = activatePreinstalledModel(commands);
    expect(third).not.toBe(first);
    release("m");
    expect(await third).toBe(true);
  });
});
