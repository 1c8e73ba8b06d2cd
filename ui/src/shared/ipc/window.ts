// A handle on the page's own window: the window commands of the shell's
// window plugin, each naming the window by its label, and its resized event.
import type { EventPayloads } from "../generated/commands";
import { invoke, listen, once, type EventHandler, type UnlistenFn } from "./core";

/** The shell's event with a window's new size; the program's event table holds the name. */
const WINDOW_RESIZED = "murmex://resize" satisfies keyof EventPayloads;

export type PhysicalSize = EventPayloads[typeof WINDOW_RESIZED];

/** The window each page is shown in, by the page's path (the shell opens them so). */
const WINDOW_OF_PAGE: Record<string, string> = {
  "/src/overlay/index.html": "recording_overlay",
  "/src/overlay/review/index.html": "review_overlay",
};

export function windowLabelOf(pathname: string): string {
  const path = pathname.replace(/\/+$/, "");
  return WINDOW_OF_PAGE[path] ?? WINDOW_OF_PAGE[`${path}/index.html`] ?? "main";
}

/**
 * The two events that tell how the creation of a window went. A handle only
 * names a window that already exists, so they never come: listening for them
 * through a handle keeps the handler on the handle and asks nothing of the
 * program.
 */
export const WINDOW_CREATION_EVENTS = ["murmex://created", "murmex://error"] as const;

function isCreationEvent(event: string): event is (typeof WINDOW_CREATION_EVENTS)[number] {
  return (WINDOW_CREATION_EVENTS as readonly string[]).includes(event);
}

export class WindowHandle {
  private readonly creationListeners = new Map<string, EventHandler<unknown>[]>();

  constructor(readonly label: string) {}

  hide(): Promise<void> {
    return this.command("hide");
  }
  minimize(): Promise<void> {
    return this.command("minimize");
  }
  toggleMaximize(): Promise<void> {
    return this.command("toggle_maximize");
  }
  isMaximized(): Promise<boolean> {
    return invoke<boolean>("plugin:window|is_maximized", { label: this.label });
  }
  /** A logical size, in CSS pixels. */
  setSize(width: number, height: number): Promise<void> {
    return this.command("set_size", { value: { Logical: { width, height } } });
  }
  /** A logical size, or null for none. */
  setMinSize(size: { width: number; height: number } | null): Promise<void> {
    return this.command("set_min_size", { value: size && { Logical: { width: size.width, height: size.height } } });
  }
  setResizable(value: boolean): Promise<void> {
    return this.command("set_resizable", { value });
  }
  setAlwaysOnTop(value: boolean): Promise<void> {
    return this.command("set_always_on_top", { value });
  }
  /** Moves the window with the pointer whose button is held down on the page. */
  startDragging(): Promise<void> {
    return this.command("start_dragging");
  }
  /** The window's new physical size, each time it changes. */
  onResized(handler: EventHandler<PhysicalSize>): Promise<UnlistenFn> {
    return this.listen<PhysicalSize>(WINDOW_RESIZED, handler);
  }
  /** Listens for an event sent to this window. */
  listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    if (isCreationEvent(event)) return Promise.resolve(this.keep(event, handler as EventHandler<unknown>));
    return listen<string, T>(event, handler, { target: { kind: "Window", label: this.label } });
  }
  once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    if (isCreationEvent(event)) return Promise.resolve(this.keep(event, handler as EventHandler<unknown>));
    return once<string, T>(event, handler, { target: { kind: "Window", label: this.label } });
  }

  private keep(event: string, handler: EventHandler<unknown>): UnlistenFn {
    const handlers = this.creationListeners.get(event) ?? [];
    this.creationListeners.set(event, [...handlers, handler]);
    return () => {
      const now = [...(this.creationListeners.get(event) ?? [])];
      const at = now.indexOf(handler);
      if (at >= 0) now.splice(at, 1);
      this.creationListeners.set(event, now);
    };
  }

  private async command(name: string, args: Record<string, unknown> = {}): Promise<void> {
    await invoke(`plugin:window|${name}`, { label: this.label, ...args });
  }
}

let current: WindowHandle | undefined;

/** The page's own window; creates nothing. */
export function getCurrentWindow(): WindowHandle {
  return (current ??= new WindowHandle(windowLabelOf(typeof location === "undefined" ? "/" : location.pathname)));
}
