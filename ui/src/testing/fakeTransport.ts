// Test support: a transport that records every call, answers through a
// function the test gives, and delivers events and channel messages when the
// test says so.
import type { InvokeOptions, Transport } from "../shared/ipc/transport";

export type Call = { command: string; args: unknown; options?: InvokeOptions };

export class FakeTransport implements Transport {
  readonly calls: Call[] = [];
  private readonly subscribers = new Map<string, Set<(payload: unknown) => void>>();
  private readonly channels = new Map<number, (frame: unknown) => void>();

  constructor(private readonly answer: (call: Call) => unknown = () => null) {}

  invoke(command: string, args: unknown, options?: InvokeOptions): Promise<unknown> {
    const call: Call = { command, args: JSON.parse(JSON.stringify(args)) as unknown };
    if (options !== undefined) call.options = options;
    this.calls.push(call);
    try {
      return Promise.resolve(this.answer(call));
    } catch (rejection) {
      return Promise.reject(rejection);
    }
  }

  subscribe(event: string, deliver: (payload: unknown) => void): () => void {
    let forEvent = this.subscribers.get(event);
    if (!forEvent) this.subscribers.set(event, (forEvent = new Set()));
    forEvent.add(deliver);
    return () => forEvent.delete(deliver);
  }

  openChannel(id: number, deliver: (frame: unknown) => void): Promise<() => void> {
    this.channels.set(id, deliver);
    return Promise.resolve(() => {
      if (this.channels.get(id) === deliver) this.channels.delete(id);
    });
  }

  /** Hands `payload` to every subscriber of `event`, as the program's delivery would. */
  deliver(event: string, payload: unknown): void {
    for (const deliver of [...(this.subscribers.get(event) ?? [])]) deliver(payload);
  }

  /** Hands `frame` to channel `id`, if the page has it open on this road. */
  send(id: number, frame: unknown): void {
    this.channels.get(id)?.(frame);
  }

  /** The channels open on this road. */
  openChannels(): number[] {
    return [...this.channels.keys()];
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }
}
