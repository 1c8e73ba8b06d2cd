// Speaking into a text box of the pages: the microphone button starts a chat
// dictation, the live text of the speech model shows in the box while it
// streams, and the final transcript replaces it when the dictation stops. The
// box keeps what it held before; the dictated words are added after it.
import { useEffect, useRef, useState } from "preact/hooks";
import { commands } from "../ipc/commands";
import { listen } from "../ipc/core";

/** `base` with `addition` after one space; the base unchanged when there is nothing to add. */
export function appendDictation(base: string, addition: string): string {
  if (addition === "") return base;
  const trimmed = base.trimEnd();
  return trimmed === "" ? addition : `${trimmed} ${addition}`;
}

/** The live transcript of a stream event: its stable and its tentative part. */
export function liveText(event: { committed: string; tentative: string }): string {
  return [event.committed.trim(), event.tentative.trim()].filter((part) => part !== "").join(" ");
}

type Reply<T> = { status: "ok"; data: T } | { status: "error"; error: string };

export type DictationCommands = {
  chatDictateStart(): Promise<Reply<null>>;
  chatDictateStop(): Promise<Reply<string>>;
};

/**
 * One box's dictation. `active` is read by the stream events and by the next
 * press at once; the display follows through `onRecording`.
 */
export class ChatDictation {
  private active = false;
  private base = "";

  constructor(
    private readonly commands: DictationCommands,
    private readonly setText: (text: string) => void,
    private readonly onRecording: (recording: boolean) => void,
  ) {}

  /** A live event of any dictation: only this box's own running one shows. */
  streamed(event: { committed: string; tentative: string }): void {
    if (!this.active) return;
    this.setText(appendDictation(this.base, liveText(event)));
  }

  async toggle(currentText: string): Promise<void> {
    if (this.active) {
      this.active = false;
      this.onRecording(false);
      let final = "";
      try {
        const reply = await this.commands.chatDictateStop();
        if (reply.status === "ok") final = reply.data.trim();
      } catch (error) {
        console.warn("Chat dictation failed to stop:", error);
      }
      this.setText(appendDictation(this.base, final));
      return;
    }
    this.base = currentText;
    try {
      const reply = await this.commands.chatDictateStart();
      if (reply.status !== "ok") return;
    } catch (error) {
      console.warn("Chat dictation failed to start:", error);
      return;
    }
    this.active = true;
    this.onRecording(true);
  }
}

/** The hook behind a box's microphone button: `setText` replaces the box's whole text. */
export function useChatDictation(setText: (text: string) => void): {
  recording: boolean;
  toggleMic: (currentText: string) => Promise<void>;
} {
  const [recording, setRecording] = useState(false);
  const setTextRef = useRef(setText);
  setTextRef.current = setText;
  const dictation = useRef<ChatDictation>();
  dictation.current ??= new ChatDictation(commands, (text) => setTextRef.current(text), setRecording);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen("stream-text-event", (event) => dictation.current!.streamed(event.payload)).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      (error: unknown) => console.warn("Failed to listen for live text:", error),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  return { recording, toggleMic: (currentText) => dictation.current!.toggle(currentText) };
}
