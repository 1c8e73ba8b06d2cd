// Parts of the page the user moves the window by (the window has no frame of
// its own): a press of the main button on the part itself, not on a control
// inside it, starts the move.
import { getCurrentWindow } from "../../shared/ipc/window";

const CONTROLS = "button, a, input, select, textarea, [role=button]";

function onMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || event.detail > 1) return;
  if ((event.target as Element | null)?.closest(CONTROLS)) return;
  void getCurrentWindow()
    .startDragging()
    .catch((error: unknown) => console.warn("Failed to move the window:", error));
}

/** Spread onto an element to make it a drag region. */
export const dragRegion = { "data-drag-region": "", onMouseDown };
