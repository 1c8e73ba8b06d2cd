// One hotkey binding, shown and recorded anew: a setting row for most
// bindings, a large panel for the dictation hotkey. With the shell's own
// global shortcuts the page records the keys itself; with the native key hook
// the hook records them and reports each change.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { listen, type UnlistenFn } from "../../shared/ipc/core";
import { platform } from "../../shared/ipc/plugins";
import { KeyCombo } from "../../shared/overlayView/KeyCap";
import { bindingKeycaps, formatBindingLabel } from "../../shared/overlayView/hotkeys";
import { LinkButton, ResetButton, SettingRow } from "../controls";
import { useSettings } from "../settings/useSettings";
import { capturedKeyName, EMPTY_CAPTURE, hookStep, offersReset, pressKey, releaseKey, type CaptureKeys, type HookKeyEvent } from "./capture";
import { BindingEdit } from "./editSession";
import "./shortcuts.css";

const HOOK_IMPLEMENTATION = "brisko_keys";

type Capture = {
  capturing: boolean;
  /** What the user pressed so far, as a binding text. */
  keys: string;
  start: () => void;
};

/**
 * The capture of one editor: in the page, or through the native hook. It
 * listens only while it runs; a mouse press outside `area` cancels it, and so
 * does leaving the page.
 */
function useCapture(id: string, viaHook: boolean, area: { current: HTMLElement | null }, onEnd: () => void): Capture {
  const [capturing, setCapturing] = useState(false);
  const [keys, setKeys] = useState("");
  const held = useRef<CaptureKeys>(EMPTY_CAPTURE);
  const last = useRef({ last: "" });
  const edit = useRef<BindingEdit | null>(null);
  const beginning = useRef(false);
  const mounted = useRef(true);
  const hookListener = useRef<Promise<UnlistenFn> | null>(null);

  const stopListening = () => {
    void hookListener.current?.then((stop) => stop(), () => {});
    hookListener.current = null;
  };

  const end = () => {
    setCapturing(false);
    setKeys("");
    held.current = EMPTY_CAPTURE;
    last.current = { last: "" };
    edit.current = null;
    onEnd();
  };

  const settle = (session: BindingEdit, binding: string | undefined) => {
    if (viaHook) stopListening();
    void (binding === undefined ? session.abandon() : session.finish(binding)).then(() => {
      if (edit.current === session) end();
    });
  };

  const start = () => {
    if (capturing || beginning.current) return;
    beginning.current = true;
    setKeys("");
    held.current = EMPTY_CAPTURE;
    last.current = { last: "" };
    void BindingEdit.begin(id, viaHook).then((session) => {
      beginning.current = false;
      if (!session) return;
      // The page went away while the hotkey was being suspended.
      if (!mounted.current) {
        void session.abandon();
        return;
      }
      edit.current = session;
      setCapturing(true);
      if (!viaHook) return;
      hookListener.current = listen<"brisko-keys-event", HookKeyEvent>("brisko-keys-event", (event) => {
        if (session.done) return;
        const step = hookStep(last.current, event.payload);
        last.current = step.state;
        if (step.live !== undefined) setKeys(step.live);
        if (step.binding !== undefined) settle(session, step.binding);
      });
      hookListener.current.catch((error: unknown) => console.warn("Failed to listen for key events:", error));
    });
  };

  // Attached as the capture is drawn, not a frame later: a key pressed the
  // moment the editor shows that it listens must not be lost.
  useLayoutEffect(() => {
    const session = edit.current;
    if (!capturing || !session) return;
    const cancel = (event: MouseEvent) => {
      if (session.done || (area.current && area.current.contains(event.target as Node))) return;
      settle(session, undefined);
    };
    document.addEventListener("mousedown", cancel, true);
    if (viaHook) {
      return () => {
        document.removeEventListener("mousedown", cancel, true);
      };
    }
    const os = platform();
    const down = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.repeat || session.done) return;
      held.current = pressKey(held.current, capturedKeyName(event, os));
      setKeys(held.current.recorded.join("+"));
    };
    const up = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopPropagation();
      if (session.done) return;
      const released = releaseKey(held.current, capturedKeyName(event, os));
      held.current = released.keys;
      if (released.binding !== undefined) settle(session, released.binding);
    };
    window.addEventListener("keydown", down, true);
    window.addEventListener("keyup", up, true);
    return () => {
      document.removeEventListener("mousedown", cancel, true);
      window.removeEventListener("keydown", down, true);
      window.removeEventListener("keyup", up, true);
    };
  }, [capturing, viaHook, id]);

  // Leaving the page mid-capture ends it as a click elsewhere would: the old
  // hotkey back in service, the hook's recording stopped.
  useEffect(
    () => () => {
      mounted.current = false;
      stopListening();
      const session = edit.current;
      edit.current = null;
      if (session) void session.abandon();
    },
    [],
  );

  return { capturing, keys, start };
}

export type ShortcutEditorProps = { bindingId: string; variant?: "row" | "panel"; disabled?: boolean };

export function ShortcutEditor({ bindingId, variant = "row", disabled = false }: ShortcutEditorProps) {
  const { t } = useTranslation();
  const { settings, loading, isUpdating, resetBinding } = useSettings();
  const area = useRef<HTMLDivElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const viaHook = settings?.keyboard_implementation === HOOK_IMPLEMENTATION;
  const capture = useCapture(bindingId, viaHook, area, () => {
    // Keyboard users go on from the row they were in.
    requestAnimationFrame(() => {
      if (document.activeElement && document.activeElement !== document.body) return;
      root.current?.querySelector<HTMLElement>("button:not([disabled])")?.focus();
    });
  });

  const bindings = settings?.bindings ?? {};
  const binding = bindings[bindingId];
  const busy = isUpdating(`binding_${bindingId}`);
  const current = binding?.current_binding ?? "";

  if (variant === "panel") {
    if (loading || !settings || !binding) {
      return <p class="shortcut-panel-note">{t(loading || !settings ? "settings.general.shortcut.loading" : "settings.general.shortcut.none")}</p>;
    }
    return (
      <div class="shortcut-panel" ref={root}>
        {capture.capturing ? (
          <>
            <div class="shortcut-panel-capture" ref={area} data-capture={bindingId}>
              {capture.keys ? (
                <KeyCombo keys={bindingKeycaps(capture.keys)} size="panel" tone="light" />
              ) : (
                <span class="shortcut-panel-prompt">{t("settings.dictationPage.shortcut.pressNow")}</span>
              )}
            </div>
            <p class="shortcut-panel-hint">{t("settings.dictationPage.shortcut.captureHint")}</p>
            <div class="shortcut-panel-links">
              <LinkButton onClick={() => {}}>{t("settings.dictationPage.shortcut.cancel")}</LinkButton>
            </div>
          </>
        ) : (
          <>
            <div class="shortcut-panel-keys" data-binding={bindingId}>
              {current ? (
                <KeyCombo keys={bindingKeycaps(current)} size="panel" tone="light" />
              ) : (
                <span class="shortcut-panel-prompt">{t("settings.dictationPage.shortcut.unset")}</span>
              )}
            </div>
            <div class="shortcut-panel-links">
              <LinkButton onClick={capture.start} disabled={disabled}>
                {t("settings.dictationPage.shortcut.change")}
              </LinkButton>
              {offersReset(current, binding.default_binding) && (
                <LinkButton onClick={() => void resetBinding(bindingId)} disabled={busy}>
                  {t("settings.dictationPage.shortcut.reset")}
                </LinkButton>
              )}
            </div>
          </>
        )}
      </div>
    );
  }

  if (loading || !settings || Object.keys(bindings).length === 0 || !binding) {
    const note = loading || !settings ? "settings.general.shortcut.loading" : "settings.general.shortcut.none";
    return (
      <SettingRow
        title={t("settings.general.shortcut.title")}
        description={t(!loading && settings && Object.keys(bindings).length > 0 ? "settings.general.shortcut.notFound" : "settings.general.shortcut.description")}
      >
        <span class="shortcut-row-note">{t(note)}</span>
      </SettingRow>
    );
  }

  return (
    <SettingRow
      title={t(`settings.general.shortcut.bindings.${bindingId}.name`, { defaultValue: binding.name })}
      description={t(`settings.general.shortcut.bindings.${bindingId}.description`, { defaultValue: binding.description })}
      disabled={disabled}
      titleId={titleId}
    >
      <div class="shortcut-row-control">
        {capture.capturing ? (
          <div class="shortcut-row-capture" ref={area} data-capture={bindingId}>
            {capture.keys ? formatBindingLabel(capture.keys) : t("settings.general.shortcut.pressKeys")}
          </div>
        ) : (
          <button
            type="button"
            class="shortcut-row-key"
            data-binding={bindingId}
            aria-describedby={titleId}
            disabled={disabled}
            onClick={capture.start}
          >
            {current ? formatBindingLabel(current) : t("settings.general.shortcut.unset")}
          </button>
        )}
        <ResetButton onClick={() => void resetBinding(bindingId)} disabled={busy || disabled} />
      </div>
    </SettingRow>
  );
}
