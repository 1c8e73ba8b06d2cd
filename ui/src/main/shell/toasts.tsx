// Short messages in a corner of the window: how errors of the program's
// background work reach the user.
import { useEffect, useRef, useState } from "preact/hooks";

export type ToastKind = "error" | "warning" | "info";
export type Toast = { id: number; title: string; description?: string; kind?: ToastKind };

const SHOWN_FOR_MS = 6000;

let toasts: Toast[] = [];
let nextId = 1;
const subscribers = new Set<(toasts: Toast[]) => void>();

function publish(next: Toast[]): void {
  toasts = next;
  for (const subscriber of [...subscribers]) subscriber(toasts);
}

export function dismissToast(id: number): void {
  publish(toasts.filter((toast) => toast.id !== id));
}

/** Shows an error; it goes away by itself after a while. */
export function showErrorToast(title: string, description?: string): void {
  showToast("error", title, description);
}

export function showWarningToast(title: string, description?: string): void {
  showToast("warning", title, description);
}

export function showInfoToast(title: string, description?: string): void {
  showToast("info", title, description);
}

function showToast(kind: ToastKind, title: string, description?: string): void {
  const toast: Toast = description === undefined ? { id: nextId++, title, kind } : { id: nextId++, title, description, kind };
  publish([...toasts, toast]);
  setTimeout(() => dismissToast(toast.id), SHOWN_FOR_MS);
}

/** Where the toasts show: on the panel colour in the full window, plainer on the bars. */
/** The window's bottom strip the toasts take, for a dialog to stay clear of. */
const TOASTS_RESERVE = "--toasts-reserve";

/** The gap a dialog keeps above the toasts. */
const RESERVE_GAP_PX = 8;

export function Toaster({ look = "plain" }: { look?: "panel" | "plain" }) {
  const [shown, setShown] = useState(toasts);
  const list = useRef<HTMLOListElement>(null);
  useEffect(() => {
    subscribers.add(setShown);
    setShown(toasts);
    return () => void subscribers.delete(setShown);
  }, []);
  // The toasts stay above everything, dialogs too, so a message that comes
  // while one is open is read; the dialog in turn keeps out of their strip, so
  // none of its buttons is ever under a toast.
  useEffect(() => {
    const element = list.current;
    if (!element) return;
    const style = document.documentElement.style;
    const measure = () => {
      const box = element.getBoundingClientRect();
      style.setProperty(TOASTS_RESERVE, box.height > 0 ? `${Math.ceil(window.innerHeight - box.top) + RESERVE_GAP_PX}px` : "0px");
    };
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", measure);
      style.removeProperty(TOASTS_RESERVE);
    };
  }, []);
  return (
    <ol ref={list} class={`toaster toaster-${look}`} aria-live="assertive">
      {shown.map((toast) => (
        <li key={toast.id} class="toast" data-kind={toast.kind ?? "error"}>
          {/* The alert sits inside the item: an item that is itself an alert is no longer an item of the list. */}
          <div role="alert">
            <div class="toast-title">{toast.title}</div>
            {toast.description && <div class="toast-description">{toast.description}</div>}
          </div>
        </li>
      ))}
    </ol>
  );
}
