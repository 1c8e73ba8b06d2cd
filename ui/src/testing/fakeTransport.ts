// Test support: a transport that records every call, answers through a
// function the test gives, and delivers events when the test says so.
import type { Transport } from "../shared/ipc/transport";

export type Call = { command: string; args: unknown };

export class FakeTransport implements Transport {
  readonly calls: Call[] = [];
  private readonly subscribers = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private readonly answer: (call: Call) => unknown = () => null) {}

  invoke(command: string, args: unknown): Promise<unknown> {
    const call = { command, args: JSON.parse(JSON.stringify(args)) as unknown };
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

  /** Hands `payload` to every subscriber of `event`, as the program's delivery would. */
  deliver(event: string, payload: unknown): void {
    for (const deliver of [...(this.subscribers.get(event) ?? [])]) deliver(payload);
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }
}
