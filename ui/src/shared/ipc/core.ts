// The raw call and the event functions every page uses: named commands with a
// JSON argument object, and named events with a target, listened for through
// the shell's event plugin ("plugin:event|...").
import type { EventPayloads } from "../generated/commands";
import { channelsIn } from "./channel";
import { transport, type InvokeOptions } from "./transport";

export type { InvokeOptions } from "./transport";

/**
 * Sends one command; resolves with its reply, rejects with the rejection
 * value. The options go to the road with the call. Every channel in the
 * arguments is first connected to the road, so none of its messages is lost
 * however soon the command sends them.
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: InvokeOptions,
): Promise<T> {
  const road = transport();
  const channels = channelsIn(args);
  if (channels.length > 0) await Promise.all(channels.map((channel) => channel.attach(road)));
  return (await road.invoke(command, args, options)) as T;
}

/** Who receives an event, or whose events a listener hears. */
export type ListenTarget =
  | { kind: "Any" }
  | { kind: "AnyLabel"; label: string }
  | { kind: "Window"; label: string };

/** What a listener is handed; pages read `payload` only. */
export type EventRecord<T> = { event: string; id: number; payload: T };
export type EventHandler<T> = (event: EventRecord<T>) => void;
export type UnlistenFn = () => void;
export type ListenOptions = { target?: string | ListenTarget };

/** The payload type of an event: the program's own are typed, others are the listener's to say. */
export type PayloadOf<E extends string> = E extends keyof EventPayloads ? EventPayloads[E] : unknown;

/** A label text stands for the window (or web view) with that label. */
export function resolveTarget(target: string | ListenTarget | undefined): ListenTarget {
  if (target === undefined) return { kind: "Any" };
  return typeof target === "string" ? { kind: "AnyLabel", label: target } : target;
}

let nextHandler = 1;

/**
 * Listens for `event`: the shell registers the listener and gives its id; the
 * page then hands the event's payload to `handler` each time the event reaches
 * it. The returned function removes the page's registration at once and then
 * tells the shell.
 */
export async function listen<E extends string, T = PayloadOf<E>>(
  event: E,
  handler: EventHandler<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const target = resolveTarget(options.target);
  const id = await invoke<number>("plugin:event|listen", { event, target, handler: nextHandler++ });
  let active = true;
  const stop = transport().subscribe(event, (payload) => {
    if (active) handler({ event, id, payload: payload as T });
  });
  return () => {
    if (!active) return;
    active = false;
    stop();
    invoke("plugin:event|unlisten", { event, eventId: id }).catch((error: unknown) =>
      console.warn(`Failed to stop listening for ${event}:`, error),
    );
  };
}

/** As `listen`, for the first event only: a second one already on its way is not delivered. */
export async function once<E extends string, T = PayloadOf<E>>(
  event: E,
  handler: EventHandler<T>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<E, T>(
    event,
    (record) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(record);
    },
    options,
  );
  return unlisten;
}

/** Sends an event to every listener of every window, the program included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload });
}

/** Sends an event to one target: a label text or a `ListenTarget`. */
export async function emitTo(target: string | ListenTarget, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target: resolveTarget(target), event, payload });
}
