// The recording overlay's page: its card follows the program's events for
// the window's whole life; the listeners go when the page is torn down.
import "../shared/setup";
import { render } from "preact";
import { i18n } from "../shared/i18n/i18n";
import { commands } from "../shared/ipc/commands";
import { emit, listen, type UnlistenFn } from "../shared/ipc/core";
import { getCurrentWindow } from "../shared/ipc/window";
import { RecordingOverlay } from "./Overlay";
import { OverlayModel } from "./overlayState";
import "./overlay.css";

const model = new OverlayModel({
  readSettings: () => commands.getAppSettings(),
  // The showing's own read serves the language too; only a failed read is tried again.
  syncLanguage: (settings) => i18n.syncLanguageWith(settings),
  cancel: () => commands.cancelOperation(),
  showMainWindow: () => commands.showMainWindowCommand(),
  openSection: (section) => emit("open-section", section),
  hideWindow: () => getCurrentWindow().hide(),
});

const handlers: Record<string, (payload: unknown) => void> = {
  "show-overlay": (payload) => void model.show(payload),
  "hide-overlay": () => model.hide(),
  "overlay-hint": (payload) => model.showHint(payload),
  "overlay-error": (payload) => model.error(payload),
  "mic-level": (payload) => model.level(payload),
  "stream-text-event": (payload) => model.streamText(payload),
  "stream-phase-event": (payload) => model.streamPhase(payload),
  "phrase-inserted": (payload) => model.phraseInserted(payload),
};

const listening: Promise<UnlistenFn | null>[] = Object.entries(handlers).map(([event, handle]) =>
  listen<string, unknown>(event, (record) => handle(record.payload)).catch((error: unknown) => {
    console.error(`Failed to listen for ${event}:`, error);
    return null;
  }),
);

render(<RecordingOverlay model={model} />, document.getElementById("root")!);

addEventListener("pagehide", () => {
  model.dispose();
  for (const pending of listening) void pending.then((unlisten) => unlisten?.());
});
