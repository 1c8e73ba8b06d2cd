// The microphone button beside a text box: pulses red while its chat
// dictation records.
import { useTranslation } from "../i18n/i18n";

export function MicButton(props: { recording: boolean; disabled?: boolean; onClick: () => void; class?: string }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      class={`mic-button${props.recording ? " is-recording" : ""}${props.class ? ` ${props.class}` : ""}`}
      title={t("chat.voice")}
      aria-label={t("chat.voice")}
      aria-pressed={props.recording}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true">
        <rect x="9" y="3" width="6" height="11" rx="3" />
        <path d="M5 11a7 7 0 0 0 14 0M12 18v3" stroke-linecap="round" />
      </svg>
    </button>
  );
}
