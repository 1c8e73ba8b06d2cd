// The main window's page: decides between the first run and the working
// window, keeps the window's shape (full, compact bar, mini bar) and the
// current section, and turns the program's background errors into toasts.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { textDirection } from "../../shared/i18n/languages";
import { commands } from "../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../shared/ipc/core";
import { platform } from "../../shared/ipc/plugins";
import { getCurrentWindow } from "../../shared/ipc/window";
import { activatePreinstalledModel } from "../firstRun/activatePreinstalled";
import { PermissionStep } from "../firstRun/PermissionStep";
import { SetupStep } from "../firstRun/SetupStep";
import { startupCheck } from "../firstRun/startupCheck";
import { settingsStore, useSettings } from "../settings/useSettings";
import { CompactBar, MiniBar } from "./Bars";
import { useEdition } from "./edition";
import { modelStateToast, recordingErrorToast, type ToastText } from "./errorToasts";
import { FullLayout } from "./FullLayout";
import { NavigationContext, type Navigation } from "./navigation";
import { gatedSection, sectionById } from "./sections";
import { showErrorToast } from "./toasts";
import { applyViewMode, BAR_WITH_CHAT, type ViewMode } from "./viewMode";

export type RootState = "loading" | "accessibility" | "setup" | "finishing" | "done";

/** Local-storage keys through which the bar's quick chat hands its conversation to the Chat page. */
const QUICK_CHAT_CONVERSATION = "murmex.chat.quickConvId";
const OPEN_CONVERSATION = "murmex.chat.openId";

const toast = ({ title, description }: ToastText) => showErrorToast(title, description);

/** Whether a key press is the debug-mode shortcut: Ctrl (or Cmd) + Shift + D. */
export function isDebugShortcut(event: Pick<KeyboardEvent, "key" | "shiftKey" | "ctrlKey" | "metaKey">): boolean {
  return event.shiftKey && (event.key === "d" || event.key === "D") && (event.ctrlKey || event.metaKey);
}

export function Root() {
  const { t, language } = useTranslation();
  const { refreshAudioDevices, refreshOutputDevices } = useSettings();
  const edition = useEdition();
  const [state, setState] = useState<RootState>("loading");
  const onboardingCompleted = useRef(false);
  const permissionsDone = useRef(false);
  const [viewMode, setViewMode] = useState<ViewMode>("full");
  const [section, setSection] = useState("home");
  const [dictating, setDictating] = useState(false);
  const [quickChatOpen, setQuickChatOpen] = useState(false);
  const quickChatUsed = useRef(false);
  const initialised = useRef(false);
  // Listeners registered once read the mode through this.
  const currentMode = useRef(viewMode);
  currentMode.current = viewMode;

  const switchView = useCallback((mode: ViewMode) => {
    setViewMode(mode);
    setQuickChatOpen(false);
    quickChatUsed.current = false;
    void applyViewMode(getCurrentWindow(), mode);
  }, []);

  const toFull = useCallback(() => {
    if (currentMode.current !== "full") switchView("full");
  }, [switchView]);

  // Start-up: the first-run check, then the listeners for the page's life.
  useEffect(() => {
    let mounted = true;
    void startupCheck().then((outcome) => {
      onboardingCompleted.current = outcome.onboardingCompleted;
      if (mounted) setState(outcome.state);
    });

    const registrations: Promise<UnlistenFn>[] = [
      listen("main-window-opened", () => setSection("home")),
      listen("dictation-state", (event) => setDictating(event.payload === true)),
      listen("recording-error", (event) => toast(recordingErrorToast(t, event.payload, platform()))),
      listen("paste-error", () => toast({ title: t("errors.pasteFailedTitle"), description: t("errors.pasteFailed") })),
      listen("transcription-error", (event) => toast({ title: t("errors.transcriptionFailedTitle"), description: String(event.payload) })),
      listen("model-state-changed", (event) => {
        const shown = modelStateToast(t, event.payload);
        if (shown) toast(shown);
      }),
      listen("phrase-import-pending", toFull),
      listen<"open-section", unknown>("open-section", (event) => {
        if (typeof event.payload !== "string" || !sectionById(event.payload)) return;
        toFull();
        setSection(event.payload);
      }),
    ];
    for (const registration of registrations) registration.catch((error: unknown) => console.warn("Failed to listen:", error));

    const onKeyDown = (event: KeyboardEvent) => {
      if (!isDebugShortcut(event)) return;
      event.preventDefault();
      void settingsStore.updateSetting("debug_mode", !(settingsStore.current.settings?.debug_mode ?? false));
    };
    window.addEventListener("keydown", onKeyDown);

    return () => {
      mounted = false;
      window.removeEventListener("keydown", onKeyDown);
      for (const registration of registrations) void registration.then((stop) => stop(), () => {});
    };
  }, []);

  // The first time the working window is reached: hotkeys and typing start, and the device lists load.
  useEffect(() => {
    if (state !== "done" || initialised.current) return;
    initialised.current = true;
    // Synthesis first: the hotkeys it starts deliver through it.
    (async () => {
      for (const start of [commands.initializeInputSynthesis, commands.initializeShortcuts]) {
        const reply = await start();
        if (reply.status === "error") console.warn("Failed to initialize:", reply.error);
      }
    })().catch((error: unknown) => console.warn("Failed to initialize:", error));
    void refreshAudioDevices();
    void refreshOutputDevices();
  }, [state]);

  // A section of a feature this edition turns out to lack gives way to Home.
  useEffect(() => {
    setSection((current) => gatedSection(current, edition.known));
  }, [edition.known]);

  const navigation = useMemo<Navigation>(
    () => ({
      navigate: setSection,
      enterCompact: () => switchView("bar"),
      openSpeechSettings: () => {
        setSection("advanced");
        setTimeout(() => document.getElementById("speech-model")?.scrollIntoView({ behavior: "smooth", block: "start" }), 50);
      },
    }),
    [switchView],
  );

  const toggleQuickChat = () => {
    const open = !quickChatOpen;
    setQuickChatOpen(open);
    if (open) quickChatUsed.current = true;
    const size = open ? BAR_WITH_CHAT : { width: 372, height: 44 };
    getCurrentWindow()
      .setSize(size.width, size.height)
      .catch((error: unknown) => console.warn("Failed to resize window for quick chat:", error));
  };

  const openFull = () => {
    if (quickChatOpen || quickChatUsed.current) {
      try {
        const conversation = localStorage.getItem(QUICK_CHAT_CONVERSATION);
        if (conversation !== null) localStorage.setItem(OPEN_CONVERSATION, conversation);
      } catch {
        // Storage may be unavailable; the Chat page then opens as it was.
      }
      setSection("chat");
    }
    switchView("full");
  };

  // A user who finished the first run before only needed the permission;
  // a new one skips the download when a model is already installed.
  const afterPermissions = () => {
    if (permissionsDone.current) return;
    permissionsDone.current = true;
    setState("finishing");
    if (onboardingCompleted.current) return setState("done");
    void activatePreinstalledModel().then((activated) => setState(activated ? "done" : "setup"));
  };

  const modelReady = async () => {
    const activated = await activatePreinstalledModel();
    if (activated) setState("done");
    return activated;
  };

  let content;
  if (state === "loading" || state === "finishing") {
    content = <div class="window-blank" />;
  } else if (state === "accessibility") {
    content = <PermissionStep onComplete={afterPermissions} />;
  } else if (state === "setup") {
    content = <SetupStep onReady={modelReady} onChosen={() => setState("done")} />;
  } else if (viewMode === "bar") {
    content = (
      <CompactBar
        dictating={dictating}
        quickChat={edition.features.aiChat ? { open: quickChatOpen, toggle: toggleQuickChat } : undefined}
        onMini={() => switchView("mini")}
        onFull={openFull}
      />
    );
  } else if (viewMode === "mini") {
    content = <MiniBar dictating={dictating} onBar={() => switchView("bar")} onFull={openFull} />;
  } else {
    content = (
      <NavigationContext.Provider value={navigation}>
        <FullLayout section={section} onSection={setSection} dictating={dictating} edition={edition.features} onCompact={() => switchView("bar")} />
      </NavigationContext.Provider>
    );
  }

  return (
    <div class={`root root-${viewMode}`} dir={textDirection(language)}>
      {content}
    </div>
  );
}
