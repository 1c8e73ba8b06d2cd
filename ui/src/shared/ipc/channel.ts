// A channel: a page-side callback the shell may call many times for one
// command (progress of a download). Messages carry a sequence number and are
// delivered strictly in order, holding back any that arrive early; the end
// marker removes the callback once every earlier message is delivered.

export type ChannelMessage<T> = { index: number; message: T } | { index: number; end: true };

let nextChannel = 1;
const open = new Map<number, Channel<unknown>>();

export class Channel<T> {
  readonly id = nextChannel++;
  private next = 0;
  private held = new Map<number, ChannelMessage<T>>();
  private ended = false;

  constructor(private readonly onmessage: (message: T) => void) {
    open.set(this.id, this as Channel<unknown>);
  }

  /** What the shell sends for the command: the channel's number. */
  toJSON(): number {
    return this.id;
  }

  /** One message as the shell delivers it, in whatever order it arrives. */
  receive(message: ChannelMessage<T>): void {
    if (this.ended || message.index < this.next) return;
    this.held.set(message.index, message);
    for (let ready = this.held.get(this.next); ready; ready = this.held.get(this.next)) {
      this.held.delete(this.next);
      this.next++;
      if ("end" in ready) {
        this.close();
        return;
      }
      this.onmessage(ready.message);
    }
  }

  close(): void {
    this.ended = true;
    this.held.clear();
    open.delete(this.id);
  }
}

/** The open channel with that number, for the road that carries its messages. */
export function channelById(id: number): Channel<unknown> | undefined {
  return open.get(id);
}
