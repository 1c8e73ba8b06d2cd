// Short messages in a corner of the window: how errors of the program's
// background work reach the user.
import { useEffect, useState } from "preact/hooks";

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
export function Toaster({ look = "plain" }: { look?: "panel" | "plain" }) {
  const [shown, setShown] = useState(toasts);
  useEffect(() => {
    subscribers.add(setShown);
    setShown(toasts);
    return () => void subscribers.delete(setShown);
  }, []);
  return (
    <ol class={`toaster toaster-${look}`} aria-live="assertive">
      {shown.map((toast) => (
        <li key={toast.id} class="toast" role="alert" data-kind={toast.kind ?? "error"}>
          <div class="toast-title">{toast.title}</div>
          {toast.description && <div class="toast-description">{toast.description}</div>}
        </li>
      ))}
    </ol>
  );
}
