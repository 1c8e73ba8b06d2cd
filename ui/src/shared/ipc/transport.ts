// How a page reaches the program: the desktop web view's bridge object, or,
// when a page runs in a browser against the loopback test host, HTTP calls and
// one Server-Sent Events stream. Both hand over a call's arguments as JSON and
// settle with the reply or the rejection value (an error text); a failure of
// the road itself is thrown as an Error. Both carry a channel's messages as
// events named after the channel ("__CHANNEL__:<id>") to the page's window.
import { CHANNEL_PREFIX, type ChannelRoad } from "./channel";

/** What a call may carry besides its arguments, handed to the road with them. */
export type InvokeOptions = { headers?: Headers | Record<string, string> | [string, string][] };

export interface Transport extends ChannelRoad {
  /** Sends one call; resolves with the reply, rejects with the rejection value. */
  invoke(command: string, args: unknown, options?: InvokeOptions): Promise<unknown>;
  /** Hands the payload of every `event` that reaches this page to `deliver`; returns the stop function. */
  subscribe(event: string, deliver: (payload: unknown) => void): () => void;
}

/** What the desktop web view defines before the page's own scripts run. */
interface DesktopBridge {
  invoke(command: string, args: unknown, options?: InvokeOptions): Promise<unknown>;
  listen(event: string, handler: (message: { event: string; payload: unknown }) => void): Promise<() => void>;
  /** Hands each message sent to channel `id` to `onMessage` as it arrives; returns the stop function. */
  channel(id: number, onMessage: (frame: unknown) => void): () => void;
}

declare global {
  interface Window {
    __MURMEX_IPC__?: DesktopBridge;
  }
}

export function desktopTransport(bridge: DesktopBridge): Transport {
  return {
    invoke: (command, args, options) => bridge.invoke(command, args, options),
    subscribe(event, deliver) {
      let stopped = false;
      let stop: (() => void) | undefined;
      void bridge.listen(event, (message) => deliver(message.payload)).then((unlisten) => {
        if (stopped) unlisten();
        else stop = unlisten;
      });
      return () => {
        stopped = true;
        stop?.();
      };
    },
    // The page script routes a channel's messages as soon as this returns.
    openChannel: (id, deliver) => Promise.resolve(bridge.channel(id, deliver)),
  };
}

// The event source's ready states.
const OPEN = 1;
const CLOSED = 2;

/** Settles once `source` is connected, so the host delivers to it whatever is sent from then on. */
function connected(source: EventSource): Promise<void> {
  if (source.readyState === OPEN) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const done = () => {
      source.removeEventListener("open", opened);
      source.removeEventListener("error", failed);
    };
    const opened = () => {
      done();
      resolve();
    };
    // An error while connecting is retried by the event source itself; only a
    // refusal closes it.
    const failed = () => {
      if (source.readyState !== CLOSED) return;
      done();
      reject(new Error("the page host refused the event stream"));
    };
    source.addEventListener("open", opened);
    source.addEventListener("error", failed);
  });
}

/**
 * The loopback test host: the page's address carries the key of its window
 * (the token travels in a cookie the host set with the page).
 */
export function loopbackTransport(
  windowKey: string,
  fetchImpl: typeof fetch = fetch,
  openStream: (url: string) => EventSource = (url) => new EventSource(url),
): Transport {
  let stream: EventSource | undefined;
  const events = () => (stream ??= openStream(`/ipc/events?window=${encodeURIComponent(windowKey)}`));
  const on = (name: string, deliver: (payload: unknown) => void) => {
    const source = events();
    const onEvent = (message: MessageEvent<string>) => deliver(JSON.parse(message.data));
    source.addEventListener(name, onEvent as EventListener);
    return () => source.removeEventListener(name, onEvent as EventListener);
  };
  return {
    async invoke(command, args, options) {
      // The road's own headers win over the caller's.
      const headers = new Headers(options?.headers);
      headers.set("Content-Type", "application/json");
      headers.set("Murmex-Command", command);
      headers.set("Murmex-Window", windowKey);
      const response = await fetchImpl("/ipc/invoke", { method: "POST", headers, body: JSON.stringify(args) });
      if (response.status !== 200) throw new Error(`the page host refused the call: HTTP ${response.status}`);
      const body: unknown = await response.json();
      if (response.headers.get("Murmex-Reply") === "ok") return body;
      throw body;
    },
    subscribe: on,
    async openChannel(id, deliver) {
      const stop = on(`${CHANNEL_PREFIX}${id}`, deliver);
      try {
        await connected(events());
      } catch (error) {
        stop();
        throw error;
      }
      return stop;
    },
  };
}

/** A page opened outside the program: every call fails as the road is missing. */
const disconnected: Transport = {
  invoke: () => Promise.reject(new Error("this page is not connected to the program")),
  subscribe: () => () => {},
  openChannel: () => Promise.reject(new Error("this page is not connected to the program")),
};

function pick(): Transport {
  if (typeof window === "undefined") return disconnected;
  if (window.__MURMEX_IPC__) return desktopTransport(window.__MURMEX_IPC__);
  const windowKey = new URLSearchParams(window.location.search).get("window");
  return windowKey ? loopbackTransport(windowKey) : disconnected;
}

let current: Transport | undefined;

export function transport(): Transport {
  return (current ??= pick());
}

/** Tests put a transport of their own in place. */
export function setTransport(next: Transport | undefined): void {
  current = next;
}
