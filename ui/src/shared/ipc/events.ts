// The events the program sends from a payload of a fixed type, as typed
// members: each listens, listens once and emits under its event's name, for
// the whole page or through a window handle.
import { typedEventNames, type EventPayloads } from "../generated/commands";
import { emit, listen, once, type EventHandler, type ListenTarget, type UnlistenFn } from "./core";

type TypedEventName = (typeof typedEventNames)[keyof typeof typedEventNames];

export type TypedEvent<T> = {
  listen(handler: EventHandler<T>): Promise<UnlistenFn>;
  once(handler: EventHandler<T>): Promise<UnlistenFn>;
  emit(payload: T): Promise<void>;
};

/** What a window handle routes a typed event through. */
export type EventRoute = { readonly label: string };

export type TypedEventMember<T> = TypedEvent<T> & ((route: EventRoute) => TypedEvent<T>);

function member<E extends TypedEventName>(name: E): TypedEventMember<EventPayloads[E]> {
  type T = EventPayloads[E];
  const operations = (target?: ListenTarget): TypedEvent<T> => ({
    listen: (handler) => listen<E, T>(name, handler, target ? { target } : {}),
    once: (handler) => once<E, T>(name, handler, target ? { target } : {}),
    emit: (payload) => emit(name, payload),
  });
  return Object.assign((route: EventRoute) => operations({ kind: "Window", label: route.label }), operations());
}

type Events = {
  [K in keyof typeof typedEventNames]: TypedEventMember<EventPayloads[(typeof typedEventNames)[K]]>;
};

export const events = Object.fromEntries(
  Object.entries(typedEventNames).map(([key, name]) => [key, member(name)]),
) as Events;
