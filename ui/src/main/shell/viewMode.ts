// The main window's three shapes: the full window, the compact bar that stays
// on top of other programs, and the mini button. Switching shape sets the
// window's limits before its size, so the window manager never clamps the new
// size to the old limits, and releases always-on-top before growing back.

export type ViewMode = "full" | "bar" | "mini";

export type Size = { width: number; height: number };

export type Geometry = { minSize: Size; size: Size; resizable: boolean; alwaysOnTop: boolean };

export const GEOMETRY: Readonly<Record<ViewMode, Geometry>> = {
  full: { minSize: { width: 640, height: 520 }, size: { width: 860, height: 640 }, resizable: true, alwaysOnTop: false },
  bar: { minSize: { width: 300, height: 40 }, size: { width: 372, height: 44 }, resizable: false, alwaysOnTop: true },
  mini: { minSize: { width: 124, height: 40 }, size: { width: 124, height: 40 }, resizable: false, alwaysOnTop: true },
};

/** The bar's size while its quick chat is open. */
export const BAR_WITH_CHAT: Size = { width: 372, height: 440 };

/** The window calls a view-mode switch makes on the page's own window. */
export interface ShapedWindow {
  setMinSize(size: Size | null): Promise<void>;
  setResizable(value: boolean): Promise<void>;
  setSize(width: number, height: number): Promise<void>;
  setAlwaysOnTop(value: boolean): Promise<void>;
}

export type WindowCall =
  | { call: "setMinSize"; size: Size }
  | { call: "setResizable"; value: boolean }
  | { call: "setSize"; size: Size }
  | { call: "setAlwaysOnTop"; value: boolean };

/** The calls that give the window the shape of `mode`, in the order they must be made. */
export function viewModeCalls(mode: ViewMode): WindowCall[] {
  const g = GEOMETRY[mode];
  const minSize: WindowCall = { call: "setMinSize", size: g.minSize };
  const resizable: WindowCall = { call: "setResizable", value: g.resizable };
  const size: WindowCall = { call: "setSize", size: g.size };
  const onTop: WindowCall = { call: "setAlwaysOnTop", value: g.alwaysOnTop };
  return mode === "full" ? [onTop, resizable, minSize, size] : [minSize, resizable, size, onTop];
}

function make(window: ShapedWindow, step: WindowCall): Promise<void> {
  switch (step.call) {
    case "setMinSize":
      return window.setMinSize(step.size);
    case "setResizable":
      return window.setResizable(step.value);
    case "setSize":
      return window.setSize(step.size.width, step.size.height);
    case "setAlwaysOnTop":
      return window.setAlwaysOnTop(step.value);
  }
}

/**
 * Gives the window the shape of `mode`, one call after the other. A refused
 * call ends the sequence and is logged; the page stays in the new mode, as
 * the user asked for it.
 */
export async function applyViewMode(window: ShapedWindow, mode: ViewMode): Promise<void> {
  try {
    for (const step of viewModeCalls(mode)) await make(window, step);
  } catch (error) {
    console.warn("Failed to resize window for view mode:", error);
  }
}
