// The recording overlay's page: its card follows the program's events for
// the window's whole life; the listeners go when the page is torn down.
import "../shared/setup";
import { render } from "preact";
import { i18n } from "../shared/i18n/i18n";
import { commands, type EventPayloads } from "../shared/ipc/commands";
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

// Only the program's own events, each with its payload's type, so a name it
// does not send fails the type check. The model still reads every payload
// defensively: the page may run beside a program of another version.
function on<E extends keyof EventPayloads>(event: E, handle: (payload: EventPayloads[E]) => void) {
  return listen<E, EventPayloads[E]>(event, (record) => handle(record.payload)).catch((error: unknown) => {
    console.error(`Failed to listen for ${event}:`, error);
    return null;
  });
}

const listening: Promise<UnlistenFn | null>[] = [
  on("show-overlay", (payload) => void model.show(payload)),
  on("hide-overlay", () => model.hide()),
  on("overlay-hint", (payload) => model.showHint(payload)),
  on("overlay-error", (payload) => model.error(payload)),
  on("mic-level", (payload) => model.level(payload)),
  on("stream-text-event", (payload) => model.streamText(payload)),
  on("stream-phase-event", (payload) => model.streamPhase(payload)),
  on("phrase-inserted", (payload) => model.phraseInserted(payload)),
];

render(<RecordingOverlay model={model} />, document.getElementById("root")!);

addEventListener("pagehide", () => {
  model.dispose();
  for (const pending of listening) void pending.then((unlisten) => unlisten?.());
});
