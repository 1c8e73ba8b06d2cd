// A channel: a page-side callback the shell may call many times for one
// command (progress of a download, changes a file watch sees). The program
// numbers a channel's messages from 0 and sends an end marker after the last:
// messages are delivered strictly in order, holding back any that arrive
// early, and the end removes the callback once every earlier message is
// delivered. In a command's arguments a channel is written as its reserved
// event name, "__CHANNEL__:<id>", under which its messages travel.

export type ChannelMessage<T> = { index: number; message: T } | { index: number; end: true };

export const CHANNEL_PREFIX = "__CHANNEL__:";

/** How a road carries a channel's messages to the page (see transport.ts). */
export interface ChannelRoad {
  /** Hands every frame sent to channel `id` to `deliver` until the returned function is called; resolves once the road carries them. */
  openChannel(id: number, deliver: (frame: unknown) => void): Promise<() => void>;
}

const open = new Map<number, Channel<unknown>>();

// Random rather than counted: the program numbers messages per channel id and
// window, and a page loaded again must not take up the ids of channels the
// program may still be sending to for the page before it.
function freshId(): number {
  for (;;) {
    const id = crypto.getRandomValues(new Uint32Array(1))[0]!;
    if (id !== 0 && !open.has(id)) return id;
  }
}

export class Channel<T> {
  readonly id = freshId();
  private next = 0;
  private held = new Map<number, ChannelMessage<T>>();
  private ended = false;
  private attached: Promise<void> | undefined;
  private detach: (() => void) | undefined;

  constructor(private readonly onmessage: (message: T) => void) {
    open.set(this.id, this as Channel<unknown>);
  }

  /** What the shell is sent for the command: the channel's event name. */
  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }

  /** Has `road` carry this channel's messages here; once is enough, later calls share the first. */
  attach(road: ChannelRoad): Promise<void> {
    return (this.attached ??= road
      .openChannel(this.id, (frame) => this.receive(frame as ChannelMessage<T>))
      .then((stop) => {
        if (this.ended) stop();
        else this.detach = stop;
      }));
  }

  /** One message as the shell delivers it, in whatever order it arrives. */
  receive(message: ChannelMessage<T>): void {
    if (this.ended || typeof message?.index !== "number" || message.index < this.next) return;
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

  /** Lets the callback go: nothing is delivered afterwards. */
  close(): void {
    this.ended = true;
    this.held.clear();
    open.delete(this.id);
    this.detach?.();
    this.detach = undefined;
  }
}

/** The open channel with that number. */
export function channelById(id: number): Channel<unknown> | undefined {
  return open.get(id);
}

/** Every channel in a command's arguments, at any depth of its objects and lists. */
export function channelsIn(args: unknown): Channel<unknown>[] {
  const found = new Set<Channel<unknown>>();
  const seen = new Set<object>();
  const visit = (value: unknown): void => {
    if (value instanceof Channel) {
      found.add(value as Channel<unknown>);
      return;
    }
    if (typeof value !== "object" || value === null || seen.has(value)) return;
    seen.add(value);
    if (Array.isArray(value)) value.forEach(visit);
    else if ([Object.prototype, null].includes(Object.getPrototypeOf(value))) Object.values(value).forEach(visit);
  };
  visit(args);
  return [...found];
}
