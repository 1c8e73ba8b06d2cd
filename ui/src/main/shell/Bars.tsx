// The two small shapes of the main window: the compact bar, a strip that
// stays on top of other programs, and the mini bar, a button-sized tile.
import { BrandMark, pageBrand } from "../../shared/brand";
import { useTranslation } from "../../shared/i18n/i18n";
import { KeyCombo } from "../../shared/overlayView/KeyCap";
import { bindingKeycaps, dictatingStatus, type SpeechStatusLike } from "../../shared/overlayView/hotkeys";
import { AlertIcon, ChatIcon, ExpandIcon, LoaderIcon, ShrinkIcon } from "../icons";
import { useSpeechStatus } from "../models/useModels";
import { useSettings } from "../settings/useSettings";
import { dragRegion } from "./dragRegion";
import { Toaster } from "./toasts";

/** What the bars say about dictation: listening while the user dictates, otherwise the speech status. */
function useBarStatus(dictating: boolean): { status: SpeechStatusLike | null; percent: number } {
  const speech = useSpeechStatus();
  return { status: dictatingStatus(dictating, speech), percent: speech.percent ?? 0 };
}

function StatusMark({ status, percent, srOnly = false }: { status: SpeechStatusLike | null; percent: number; srOnly?: boolean }) {
  const { t } = useTranslation();
  if (!status) return null;
  const label = t(status.labelKey, { percent });
  let mark;
  if (status.tone === "busy") mark = <LoaderIcon size={12} class="animate-spin" />;
  else if (status.tone === "error") mark = <AlertIcon size={12} />;
  else mark = <span class={`status-dot${status.tone === "listening" ? " animate-pulse" : ""}`} />;
  return (
    <span class={`bar-status bar-status-${status.tone}`}>
      {mark}
      <span class={srOnly ? "sr-only" : "bar-status-label"}>{label}</span>
    </span>
  );
}

function MarkTile({ dictating }: { dictating: boolean }) {
  return (
    <span class={`bar-tile${dictating ? " bar-tile-dictating animate-pulse" : ""}`}>
      <BrandMark width={18} height={18} />
    </span>
  );
}

export type CompactBarProps = {
  dictating: boolean;
  /** Offered only where the edition has the chat. */
  quickChat?: { open: boolean; toggle: () => void };
  onMini: () => void;
  onFull: () => void;
};

export function CompactBar({ dictating, quickChat, onMini, onFull }: CompactBarProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const { status, percent } = useBarStatus(dictating);
  const keys = bindingKeycaps(settings?.bindings.transcribe?.current_binding ?? "");
  const showKeys = keys.length > 0 && (status?.tone === "ready" || status?.tone === "listening");
  const appName = pageBrand.name;
  return (
    <div class="compact">
      <div class="compact-strip" role="group" aria-label={t("compactBar.label", { appName })} {...dragRegion}>
        <MarkTile dictating={dictating} />
        <span class="compact-name">{appName}</span>
        <StatusMark status={status} percent={percent} />
        <span class="compact-spacer" />
        {showKeys && (
          <span class="compact-keys" title={t("compactBar.shortcut")}>
            <KeyCombo keys={keys} size="sm" />
          </span>
        )}
        {quickChat && (
          <button
            type="button"
            class="bar-button"
            aria-pressed={quickChat.open}
            aria-label={t("compactBar.quickChat")}
            title={t("compactBar.quickChat")}
            onClick={quickChat.toggle}
          >
            <ChatIcon size={15} />
          </button>
        )}
        <button type="button" class="bar-button" data-window="mini" aria-label={t("compactBar.toMini")} title={t("compactBar.toMini")} onClick={onMini}>
          <ShrinkIcon size={15} />
        </button>
        <button type="button" class="bar-button bar-button-primary" data-window="full" aria-label={t("compactBar.openFull", { appName })} title={t("compactBar.openFull", { appName })} onClick={onFull}>
          <ExpandIcon size={15} />
        </button>
      </div>
      {quickChat?.open && <div class="compact-chat" />}
      <Toaster />
    </div>
  );
}

export type MiniBarProps = { dictating: boolean; onBar: () => void; onFull: () => void };

export function MiniBar({ dictating, onBar, onFull }: MiniBarProps) {
  const { t } = useTranslation();
  const { status, percent } = useBarStatus(dictating);
  const appName = pageBrand.name;
  return (
    <div class="mini">
      <div class="mini-strip" role="group" aria-label={t("compactBar.label", { appName })} title={status ? t(status.labelKey, { percent }) : undefined} {...dragRegion}>
        <MarkTile dictating={dictating} />
        <StatusMark status={status} percent={percent} srOnly />
        <button type="button" class="bar-button" data-window="bar" aria-label={t("compactBar.toBar")} title={t("compactBar.toBar")} onClick={onBar}>
          <ShrinkIcon size={14} />
        </button>
        <button type="button" class="bar-button bar-button-primary" data-window="full" aria-label={t("compactBar.openFull", { appName })} title={t("compactBar.openFull", { appName })} onClick={onFull}>
          <ExpandIcon size={14} />
        </button>
      </div>
      <Toaster />
    </div>
  );
}
