// The page side of the loopback page host: calls as POST /ipc/invoke, events
// from one Server-Sent Events stream per page. The token came with the page's
// address and is kept by the host in a cookie, so nothing here carries it.
import type { Invoke } from "./commands.js";

/** Listens for a named event; returns the function that stops listening. */
export type Listen = (event: string, handler: (payload: unknown) => void) => () => void;

// The key the host issued for this page's window, which names the window to
// the host; the host alone knows which label it stands for.
const windowKey = new URLSearchParams(location.search).get("window") ?? "";

export const invoke: Invoke = async (command, args) => {
  const response = await fetch("/ipc/invoke", {
    method: "POST",
    headers: { "Content-Type": "application/json", "Murmex-Command": command, "Murmex-Window": windowKey },
    body: JSON.stringify(args),
  });
  if (response.status !== 200) throw new Error(`the page host refused the call: HTTP ${response.status}`);
  const body: unknown = await response.json();
  if (response.headers.get("Murmex-Reply") === "ok") return body;
  throw body as string;
};

const stream = new EventSource(`/ipc/events?window=${encodeURIComponent(windowKey)}`);

/** Resolves once the page receives events. */
export const listening: Promise<void> = new Promise((resolve) => stream.addEventListener("open", () => resolve(), { once: true }));

export const listen: Listen = (event, handler) => {
  const onEvent = (message: MessageEvent<string>) => handler(JSON.parse(message.data));
  stream.addEventListener(event, onEvent as EventListener);
  return () => stream.removeEventListener(event, onEvent as EventListener);
};
