// How a page reaches the program: the desktop web view's bridge object, or,
// when a page runs in a browser against the loopback test host, HTTP calls and
// one Server-Sent Events stream. Both hand over a call's arguments as JSON and
// settle with the reply or the rejection value (an error text); a failure of
// the road itself is thrown as an Error.

export interface Transport {
  /** Sends one call; resolves with the reply, rejects with the rejection value. */
  invoke(command: string, args: unknown): Promise<unknown>;
  /** Hands the payload of every `event` that reaches this page to `deliver`; returns the stop function. */
  subscribe(event: string, deliver: (payload: unknown) => void): () => void;
}

/** What the desktop web view defines before the page's own scripts run. */
interface DesktopBridge {
  invoke(command: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (message: { event: string; payload: unknown }) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __MURMEX_IPC__?: DesktopBridge;
  }
}

export function desktopTransport(bridge: DesktopBridge): Transport {
  return {
    invoke: (command, args) => bridge.invoke(command, args),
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
  };
}

/**
 * The loopback test host: the page's address carries the key of its window
 * (the token travels in a cookie the host set with the page).
 */
export function loopbackTransport(windowKey: string, fetchImpl: typeof fetch = fetch): Transport {
  let stream: EventSource | undefined;
  return {
    async invoke(command, args) {
      const response = await fetchImpl("/ipc/invoke", {
        method: "POST",
        headers: { "Content-Type": "application/json", "Murmex-Command": command, "Murmex-Window": windowKey },
        body: JSON.stringify(args),
      });
      if (response.status !== 200) throw new Error(`the page host refused the call: HTTP ${response.status}`);
      const body: unknown = await response.json();
      if (response.headers.get("Murmex-Reply") === "ok") return body;
      throw body;
    },
    subscribe(event, deliver) {
      stream ??= new EventSource(`/ipc/events?window=${encodeURIComponent(windowKey)}`);
      const onEvent = (message: MessageEvent<string>) => deliver(JSON.parse(message.data));
      stream.addEventListener(event, onEvent as EventListener);
      return () => stream?.removeEventListener(event, onEvent as EventListener);
    },
  };
}

/** A page opened outside the program: every call fails as the road is missing. */
const disconnected: Transport = {
  invoke: () => Promise.reject(new Error("this page is not connected to the program")),
  subscribe: () => () => {},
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
