import { afterEach, describe, expect, it } from "vitest";
import { Channel } from "./channel";
import { commands } from "./commands";
import { emit, emitTo, listen, once } from "./core";
import { events } from "./events";
import { FakeTransport, type Call } from "../../testing/fakeTransport";
import { setTransport } from "./transport";
import { getCurrentWindow, windowLabelOf } from "./window";

function use(answer: (call: Call) => unknown): FakeTransport {
  const fake = new FakeTransport(answer);
  setTransport(fake);
  return fake;
}

afterEach(() => setTransport(undefined));

describe("command methods", () => {
  it.each([
    ["camelCase keys in parameter order", () => commands.changeBinding("transcribe", "ctrl+space"), "change_binding", { id: "transcribe", binding: "ctrl+space" }],
    ["an argument key of two words", () => commands.applyReviewResult("text", true), "apply_review_result", { text: "text", keepOpen: true }],
    ["null sent, not dropped", () => commands.getHistoryEntries(null, 20), "get_history_entries", { cursor: null, limit: 20 }],
    ["no parameters: an empty object", () => commands.isRecording(), "is_recording", {}],
  ])("%s", async (_case, call, command, args) => {
    const fake = use(() => null);
    await call();
    expect(fake.calls).toEqual([{ command, args }]);
    expect(Object.keys(fake.calls[0]!.args as object)).toEqual(Object.keys(args));
  });

  it("a result-kind method wraps a reply and a rejection and never rejects for either", async () => {
    use((call) => {
      if (call.command === "get_app_dir_path") return "/data";
      throw "Command get_current_model not found";
    });
    expect(await commands.getAppDirPath()).toEqual({ status: "ok", data: "/data" });
    expect(await commands.getCurrentModel()).toEqual({ status: "error", error: "Command get_current_model not found" });
  });

  it("an error of the call machinery passes through every kind of method", async () => {
    const broken = new Error("the road is gone");
    use(() => {
      throw broken;
    });
    await expect(commands.getAppDirPath()).rejects.toBe(broken);
    await expect(commands.isRecording()).rejects.toBe(broken);
    await expect(commands.cancelOperation()).rejects.toBe(broken);
  });

  it("value and none kinds give the bare reply or nothing, and reject with a refusal", async () => {
    use((call) => {
      if (call.command === "is_recording") return true;
      if (call.command === "cancel_operation") return null;
      throw `invalid args \`timeout\` for command \`${call.command}\`: expected a string`;
    });
    expect(await commands.isRecording()).toBe(true);
    expect(await commands.cancelOperation()).toBeUndefined();
    await expect(commands.setModelUnloadTimeout("never")).rejects.toBe(
      "invalid args `timeout` for command `set_model_unload_timeout`: expected a string",
    );
  });
});

describe("events", () => {
  it.each([
    ["no target: everyone", undefined, { kind: "Any" }],
    ["a label text: that window", "review_overlay", { kind: "AnyLabel", label: "review_overlay" }],
    ["a target as given", { kind: "Window", label: "main" } as const, { kind: "Window", label: "main" }],
  ])("listen with %s", async (_case, target, expected) => {
    const fake = use(() => 7);
    await listen("open-section", () => {}, target === undefined ? {} : { target });
    expect(fake.calls).toEqual([{ command: "plugin:event|listen", args: { event: "open-section", target: expected, handler: expect.any(Number) } }]);
  });

  it("hands each event to the listener with its id, and nothing after unlisten", async () => {
    const fake = use((call) => (call.command === "plugin:event|listen" ? 41 : null));
    const heard: unknown[] = [];
    const unlisten = await listen<"dictation-state">("dictation-state", (event) => heard.push(event));
    fake.deliver("dictation-state", true);
    unlisten();
    fake.deliver("dictation-state", false);
    expect(heard).toEqual([{ event: "dictation-state", id: 41, payload: true }]);
    expect(fake.calls.at(-1)).toEqual({ command: "plugin:event|unlisten", args: { event: "dictation-state", eventId: 41 } });
  });

  it("once delivers one event of two that arrive back to back, and unlistens first", async () => {
    const fake = use(() => 3);
    const heard: unknown[] = [];
    await once("review-hide", (event) => {
      heard.push(event.payload);
      expect(fake.commands()).toContain("plugin:event|unlisten");
    });
    fake.deliver("review-hide", 1);
    fake.deliver("review-hide", 2);
    expect(heard).toEqual([1]);
  });

  it("emit goes to everyone, emitTo a label text to that window", async () => {
    const fake = use(() => null);
    await emit("open-section", "general");
    await emitTo("main", "open-section", "general");
    expect(fake.calls).toEqual([
      { command: "plugin:event|emit", args: { event: "open-section", payload: "general" } },
      { command: "plugin:event|emit_to", args: { target: { kind: "AnyLabel", label: "main" }, event: "open-section", payload: "general" } },
    ]);
  });

  it("a typed event listens under its name, or through a window handle on that window", async () => {
    const fake = use(() => 1);
    await events.historyUpdatePayload.listen(() => {});
    await events.streamTextEvent(getCurrentWindow()).once(() => {});
    expect(fake.calls.map((call) => call.args)).toEqual([
      { event: "history-update-payload", target: { kind: "Any" }, handler: expect.any(Number) },
      { event: "stream-text-event", target: { kind: "Window", label: "main" }, handler: expect.any(Number) },
    ]);
  });

  it("a failed listen rejects and leaves nothing listening", async () => {
    const fake = use(() => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    const heard: unknown[] = [];
    await expect(listen("mic-level", (event) => heard.push(event))).rejects.toBe(
      "Command plugin:event|listen not allowed by ACL",
    );
    fake.deliver("mic-level", [0.5]);
    expect(heard).toEqual([]);
  });
});

describe("window handle", () => {
  it.each([
    ["/", "main"],
    ["/index.html", "main"],
    ["/settings", "main"],
    ["/src/overlay/index.html", "recording_overlay"],
    ["/src/overlay/", "recording_overlay"],
    ["/src/overlay/review/index.html", "review_overlay"],
  ])("the page at %s is in window %s", (path, label) => {
    expect(windowLabelOf(path)).toBe(label);
  });

  it("sends the label and a logical size", async () => {
    const fake = use(() => null);
    const window = getCurrentWindow();
    await window.setSize(420, 340);
    await window.setMinSize(null);
    expect(fake.calls).toEqual([
      { command: "plugin:window|set_size", args: { label: "main", value: { Logical: { width: 420, height: 340 } } } },
      { command: "plugin:window|set_min_size", args: { label: "main", value: null } },
    ]);
  });
});

describe("channel", () => {
  it("delivers in sequence whatever the arrival order, and ends after every earlier message", () => {
    const got: string[] = [];
    const channel = new Channel<string>((message) => got.push(message));
    channel.receive({ index: 2, message: "c" });
    channel.receive({ index: 3, end: true });
    channel.receive({ index: 0, message: "a" });
    expect(got).toEqual(["a"]);
    channel.receive({ index: 1, message: "b" });
    channel.receive({ index: 4, message: "late" });
    expect(got).toEqual(["a", "b", "c"]);
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":${channel.id}}`);
  });
});
