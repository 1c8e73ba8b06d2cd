import { describe, expect, it } from "vitest";
import { appendDictation, ChatDictation, liveText, type DictationCommands } from "./chatDictation";

describe("dictated text after the box's text", () => {
  it.each<[string, string, string, string]>([
    ["a base ending in spaces loses them", "Pain in   ", "left knee", "Pain in left knee"],
    ["an empty base", "", "left knee", "left knee"],
    ["a base of white space only", "  \n ", "left knee", "left knee"],
    ["nothing dictated keeps the base exactly", "Pain in   ", "", "Pain in   "],
    ["a plain base", "Pain", "in the knee", "Pain in the knee"],
  ])("%s", (_name, base, addition, text) => {
    expect(appendDictation(base, addition)).toBe(text);
  });

  it.each<[string, string, string]>([
    [" take two", " tablets ", "take two tablets"],
    ["take two", "", "take two"],
    ["", "take", "take"],
    ["  ", " ", ""],
  ])("live text of %j and %j", (committed, tentative, text) => {
    expect(liveText({ committed, tentative })).toBe(text);
  });
});

type Pending<T> = { resolve: (value: T) => void; reject: (error: unknown) => void };

// The two commands, each answered by the test when it chooses.
function fakeCommands() {
  const starts: Pending<{ status: "ok"; data: null } | { status: "error"; error: string }>[] = [];
  const stops: Pending<{ status: "ok"; data: string } | { status: "error"; error: string }>[] = [];
  const commands: DictationCommands = {
    chatDictateStart: () => new Promise((resolve, reject) => starts.push({ resolve, reject })),
    chatDictateStop: () => new Promise((resolve, reject) => stops.push({ resolve, reject })),
  };
  return { commands, starts, stops };
}

function box(initial: string) {
  const fake = fakeCommands();
  const state = { text: initial, recording: false };
  const dictation = new ChatDictation(
    fake.commands,
    (text) => (state.text = text),
    (recording) => (state.recording = recording),
  );
  return { ...fake, state, dictation };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a box's dictation", () => {
  it("shows live text after the base while recording and ends with the final transcript", async () => {
    const b = box("Knee pain ");
    const started = b.dictation.toggle(b.state.text);
    // Live text before the start's reply belongs to someone else's recording.
    b.dictation.streamed({ committed: "hotkey words", tentative: "" });
    expect(b.state.text).toBe("Knee pain ");
    b.starts[0]!.resolve({ status: "ok", data: null });
    await started;
    expect(b.state.recording).toBe(true);

    b.dictation.streamed({ committed: "worse", tentative: "on stairs" });
    expect(b.state.text).toBe("Knee pain worse on stairs");
    // Typing meanwhile is overwritten by the next live update.
    b.state.text = "typed over";
    b.dictation.streamed({ committed: "worse on stairs", tentative: "" });
    expect(b.state.text).toBe("Knee pain worse on stairs");

    const stopped = b.dictation.toggle(b.state.text);
    expect(b.state.recording).toBe(false); // at once, before the reply
    b.dictation.streamed({ committed: "late", tentative: "" });
    expect(b.state.text).toBe("Knee pain worse on stairs");
    b.stops[0]!.resolve({ status: "ok", data: "  worse on stairs at night " });
    await stopped;
    expect(b.state.text).toBe("Knee pain worse on stairs at night");
  });

  type StopReply = Pending<{ status: "ok"; data: string } | { status: "error"; error: string }>;
  it.each<[string, (stop: StopReply) => void]>([
    ["an error reply", (stop) => stop.resolve({ status: "error", error: "Transcription failed" })],
    ["an empty transcript", (stop) => stop.resolve({ status: "ok", data: "" })],
    ["a thrown failure", (stop) => stop.reject(new Error("the program has stopped"))],
  ])("a stop ending in %s returns the box to its text at the start", async (_name, end) => {
    const b = box("Knee pain ");
    const started = b.dictation.toggle(b.state.text);
    b.starts[0]!.resolve({ status: "ok", data: null });
    await started;
    b.dictation.streamed({ committed: "shown live", tentative: "" });
    expect(b.state.text).toBe("Knee pain shown live");
    const stopped = b.dictation.toggle(b.state.text);
    end(b.stops[0]!);
    await stopped;
    expect(b.state.text).toBe("Knee pain ");
  });

  it.each<[string, boolean]>([
    ["refused", false],
    ["thrown", true],
  ])("a start that is %s changes nothing", async (_name, throws) => {
    const b = box("Knee");
    const started = b.dictation.toggle(b.state.text);
    if (throws) b.starts[0]!.reject(new Error("gone"));
    else b.starts[0]!.resolve({ status: "error", error: "Already recording" });
    await started;
    expect(b.state.recording).toBe(false);
    b.dictation.streamed({ committed: "hotkey words", tentative: "" });
    expect(b.state.text).toBe("Knee");
    // The next press starts again rather than stopping.
    void b.dictation.toggle(b.state.text);
    expect(b.starts).toHaveLength(2);
    expect(b.stops).toHaveLength(0);
  });

  it("a second press while the start runs sends a second start, and the first's reply makes it active", async () => {
    const b = box("");
    const first = b.dictation.toggle("");
    const second = b.dictation.toggle("");
    expect(b.starts).toHaveLength(2);
    b.starts[1]!.resolve({ status: "error", error: "Already recording" });
    await settle();
    expect(b.state.recording).toBe(false);
    b.starts[0]!.resolve({ status: "ok", data: null });
    await Promise.all([first, second]);
    expect(b.state.recording).toBe(true);
    b.dictation.streamed({ committed: "words", tentative: "" });
    expect(b.state.text).toBe("words");
  });

  it("each box keeps its own state", async () => {
    const one = box("one");
    const two = box("two");
    const started = one.dictation.toggle("one");
    one.starts[0]!.resolve({ status: "ok", data: null });
    await started;
    for (const b of [one, two]) b.dictation.streamed({ committed: "said", tentative: "" });
    expect([one.state.text, two.state.text]).toEqual(["one said", "two"]);
  });
});
