// The sidebar's line about speech recognition: ready, busy or in need of a
// fix, with the model and any engine error in its tooltip, announced politely
// to screen readers, and a way to the speech-model settings.
import { useTranslation } from "../../shared/i18n/i18n";
import { AlertIcon, LoaderIcon } from "../icons";
import type { SpeechStatus } from "./speechStatus";
import "./models.css";

type Translate = ReturnType<typeof useTranslation>["t"];

/** The status line's text: the dictation while one runs on a ready model, else the kind's short text. */
export function statusLineText(status: SpeechStatus, dictating: boolean, t: Translate): string {
  if (status.kind === "ready" && dictating) return t("shell.status.dictating");
  return t(`shell.status.${status.kind}`, { percent: status.percent ?? 0 });
}

/** The tooltip: the model and its state, then the hint and the engine's error, one a line. */
export function statusTooltip(status: SpeechStatus, t: Translate): string {
  const state = t(status.labelKey, { percent: status.percent ?? 0 });
  const lines = [status.modelName ? t("speechStatus.tooltip", { model: status.modelName, state }) : state];
  if (status.hintKey) lines.push(t(status.hintKey));
  if (status.error) lines.push(status.error);
  return lines.join("\n");
}

export type SpeechStatusLineProps = { status: SpeechStatus; dictating: boolean; onManage?: () => void };

export function SpeechStatusLine({ status, dictating, onManage }: SpeechStatusLineProps) {
  const { t } = useTranslation();
  let icon;
  if (status.tone === "error") icon = <AlertIcon size={13} />;
  else if (status.tone === "busy") icon = <LoaderIcon size={13} class="animate-spin" />;
  else icon = <span class="speech-status-dot" />;
  // The button is named by the words it shows ("Ready to dictate",
  // "Dictating…"), so what a listener hears and what voice control answers to
  // is what is on the screen.
  const line = statusLineText(status, dictating, t);
  const body = (
    <>
      {icon}
      <span class="speech-status-text">{line}</span>
    </>
  );
  const tooltip = statusTooltip(status, t);
  return (
    <div class={`speech-status speech-status-${status.tone}`} data-kind={status.kind}>
      {onManage ? (
        <button type="button" class="speech-status-main" title={tooltip} aria-label={t("speechStatus.buttonLabel", { state: line })} onClick={onManage}>
          {body}
        </button>
      ) : (
        <span class="speech-status-main" title={tooltip}>
          {body}
        </span>
      )}
      {status.needsFix && onManage && (
        <button type="button" class="speech-status-fix" aria-label={t("speechStatus.fixLabel")} onClick={onManage}>
          {t("speechStatus.fix")}
        </button>
      )}
      <span class="sr-only" role="status" aria-live="polite">
        {t(status.announceKey)}
      </span>
    </div>
  );
}
