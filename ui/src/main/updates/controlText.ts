// What the update control says and how it behaves, from its state.

export type ControlView = {
  enabled: boolean;
  installing: boolean;
  progress: number;
  checking: boolean;
  flash: boolean;
  manualRunning: boolean;
  update: { version: string } | null;
  status: string | null;
};

export type ControlText = { key: string; values?: Record<string, string> };

export function controlText(view: ControlView): ControlText {
  if (!view.enabled) return { key: "footer.updateCheckingDisabled" };
  if (view.installing) {
    if (view.progress > 0 && view.progress < 100) return { key: "footer.downloading", values: { progress: String(view.progress).padStart(3, " ") } };
    if (view.progress >= 100) return { key: "footer.installing" };
    return { key: "footer.preparing" };
  }
  if (view.checking) return { key: "footer.checkingUpdates" };
  if (view.flash) return { key: "footer.upToDate" };
  if (view.update) return { key: "footer.updateAvailableVersion", values: { version: view.update.version } };
  return { key: "footer.checkForUpdates" };
}

export function controlDisabled(view: ControlView): boolean {
  return !view.enabled || view.checking || view.installing;
}

/** A button when it can act: an update to install, or a check to start. */
export function controlIsButton(view: ControlView): boolean {
  return !controlDisabled(view) && (view.update !== null || (!view.checking && !view.flash));
}

/** In quiet mode the row shows only when it has something to say. */
export function quietRowVisible(view: ControlView): boolean {
  return view.update !== null || view.installing || view.flash || view.manualRunning || view.status !== null;
}

/** Percent downloaded, 0 while the total is unknown. */
export function downloadPercent(downloaded: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((downloaded / total) * 100));
}
