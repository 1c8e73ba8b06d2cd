import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, channelById } from "./channel";
import { commands } from "./commands";
import { emit, emitTo, invoke, listen, once } from "./core";
import { events } from "./events";
import { downloadAndInstall, type DownloadEvent, type Update } from "./plugins";
import { FakeTransport, type Call } from "../../testing/fakeTransport";
import { desktopTransport, loopbackTransport, setTransport } from "./transport";
import { getCurrentWindow, WindowHandle, windowLabelOf } from "./window";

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
      throw `invalid args \`token\` for command \`${call.command}\`: expected u32`;
    });
    expect(await commands.isRecording()).toBe(true);
    expect(await commands.cancelOperation()).toBeUndefined();
    await expect(commands.cancelPhraseImport(7)).rejects.toBe(
      "invalid args `token` for command `cancel_phrase_import`: expected u32",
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

  it("keeps its own creation events on the handle, asking nothing of the program", async () => {
    const fake = use(() => 1);
    const handle = new WindowHandle("main");
    const stopCreated = await handle.listen("murmex://created", () => {});
    await handle.once("murmex://error", () => {});
    stopCreated();
    expect(fake.calls).toEqual([]);
    await handle.listen("murmex://resize", () => {});
    expect(fake.calls).toEqual([
      { command: "plugin:event|listen", args: { event: "murmex://resize", target: { kind: "Window", label: "main" }, handler: expect.any(Number) } },
    ]);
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
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
  });

  it("invoke connects every channel in the arguments to the road before the call, once, and the end lets it go", async () => {
    let openAtCall: number[] = [];
    const fake = use(() => {
      openAtCall = fake.openChannels();
      return null;
    });
    const opened = vi.spyOn(fake, "openChannel");
    const got: string[] = [];
    const progress = new Channel<string>((message) => got.push(`progress ${message}`));
    const changes = new Channel<string>((message) => got.push(`change ${message}`));
    await invoke("plugin:fs|watch", { onEvent: progress, options: { also: [changes] } });
    expect(openAtCall.sort()).toEqual([progress.id, changes.id].sort());
    expect(fake.calls[0]!.args).toEqual({
      onEvent: `__CHANNEL__:${progress.id}`,
      options: { also: [`__CHANNEL__:${changes.id}`] },
    });
    await invoke("again", { onEvent: progress });
    expect(opened).toHaveBeenCalledTimes(2);

    fake.send(progress.id, { index: 1, message: "b" });
    fake.send(progress.id, { index: 0, message: "a" });
    fake.send(changes.id, { index: 0, message: "x" });
    fake.send(progress.id, { index: 2, end: true });
    fake.send(progress.id, { index: 3, message: "late" });
    fake.send(changes.id, { oops: true });
    expect(got).toEqual(["progress a", "progress b", "change x"]);
    expect(fake.openChannels()).toEqual([changes.id]);
    expect(channelById(progress.id)).toBeUndefined();
    changes.close();
  });

  it("a road that cannot carry a channel fails the call before it is sent", async () => {
    const fake = use(() => null);
    const refused = new Error("the page host refused the event stream");
    fake.openChannel = () => Promise.reject(refused);
    await expect(invoke("plugin:fs|watch", { onEvent: new Channel(() => {}) })).rejects.toBe(refused);
    expect(fake.calls).toEqual([]);
  });

  it("update progress that comes after the reply still reaches the page, until the end; a failed install lets it go", async () => {
    const update = { rid: 4 } as Update;
    let channel = 0;
    const fake = use((call) => {
      channel = Number(String((call.args as { onEvent: string }).onEvent).slice("__CHANNEL__:".length));
      if (call.args && (call.args as { rid: number }).rid === 5) throw "the download failed";
      return null;
    });
    const got: DownloadEvent[] = [];
    await downloadAndInstall(update, (event) => got.push(event));
    fake.send(channel, { index: 0, message: { event: "Started", data: { contentLength: 10 } } });
    fake.send(channel, { index: 1, message: { event: "Progress", data: { chunkLength: 10 } } });
    fake.send(channel, { index: 2, end: true });
    expect(got).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 10 } },
    ]);
    expect(fake.openChannels()).toEqual([]);

    await expect(downloadAndInstall({ rid: 5 } as Update, () => {})).rejects.toBe("the download failed");
    expect(fake.openChannels()).toEqual([]);
  });
});

describe("roads", () => {
  it("invoke hands its call options to the road", async () => {
    const fake = use(() => null);
    await invoke("plugin:updater|check", { timeout: 30000 }, { headers: { "X-Channel": "beta" } });
    expect(fake.calls).toEqual([{ command: "plugin:updater|check", args: { timeout: 30000 }, options: { headers: { "X-Channel": "beta" } } }]);
  });

  it("desktop: calls with their options and channels go to the web view's bridge object", async () => {
    const frames = new Map<number, (frame: unknown) => void>();
    const bridge = {
      invoke: vi.fn(() => Promise.resolve(null)),
      listen: () => Promise.resolve(() => {}),
      channel: (id: number, onMessage: (frame: unknown) => void) => {
        frames.set(id, onMessage);
        return () => frames.delete(id);
      },
    };
    setTransport(desktopTransport(bridge));
    const got: number[] = [];
    const channel = new Channel<number>((message) => got.push(message));
    await invoke("plugin:fs|watch", { onEvent: channel }, { headers: [["X-Trace", "1"]] });
    expect(bridge.invoke).toHaveBeenCalledWith("plugin:fs|watch", { onEvent: channel }, { headers: [["X-Trace", "1"]] });
    frames.get(channel.id)?.({ index: 0, message: 7 });
    frames.get(channel.id)?.({ index: 1, end: true });
    expect(got).toEqual([7]);
    expect(frames.size).toBe(0);
  });

  // An event source that connects when the test says so.
  class TestStream extends EventTarget {
    readyState = 0;
    constructor(readonly url: string) {
      super();
    }
    connect(): void {
      this.readyState = 1;
      this.dispatchEvent(new Event("open"));
    }
    refuse(): void {
      this.readyState = 2;
      this.dispatchEvent(new Event("error"));
    }
    frame(name: string, data: unknown): void {
      this.dispatchEvent(new MessageEvent(name, { data: JSON.stringify(data) }));
    }
  }

  function loopback() {
    const streams: TestStream[] = [];
    const sent: { headers: Headers; body: string }[] = [];
    const fetchImpl = (async (_url: string, init: RequestInit) => {
      sent.push({ headers: new Headers(init.headers), body: String(init.body) });
      return new Response("null", { status: 200, headers: { "Murmex-Reply": "ok" } });
    }) as typeof fetch;
    setTransport(
      loopbackTransport("key1", fetchImpl, (url) => {
        streams.push(new TestStream(url));
        return streams.at(-1) as unknown as EventSource;
      }),
    );
    return { streams, sent };
  }

  it("loopback: a call with a channel waits for the window's event stream, whose frames then reach the channel", async () => {
    const { streams, sent } = loopback();
    const got: string[] = [];
    const channel = new Channel<string>((message) => got.push(message));
    const call = invoke("plugin:fs|watch", { onEvent: channel }, { headers: { "X-Trace": "1", "Murmex-Window": "forged" } });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toEqual([]);
    expect(streams.map((stream) => stream.url)).toEqual(["/ipc/events?window=key1"]);
    streams[0]!.connect();
    await call;
    expect(sent[0]!.body).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
    expect([sent[0]!.headers.get("X-Trace"), sent[0]!.headers.get("Murmex-Window")]).toEqual(["1", "key1"]);

    const name = `__CHANNEL__:${channel.id}`;
    streams[0]!.frame(name, { index: 1, message: "b" });
    streams[0]!.frame(name, { index: 0, message: "a" });
    streams[0]!.frame(name, { index: 2, end: true });
    streams[0]!.frame(name, { index: 0, message: "again" });
    expect(got).toEqual(["a", "b"]);
  });

  it("loopback: a refused event stream fails the call before it is sent", async () => {
    const { streams, sent } = loopback();
    const call = invoke("plugin:fs|watch", { onEvent: new Channel(() => {}) });
    await new Promise((resolve) => setTimeout(resolve, 0));
    streams[0]!.refuse();
    await expect(call).rejects.toThrow("the page host refused the event stream");
    expect(sent).toEqual([]);
  });
});
