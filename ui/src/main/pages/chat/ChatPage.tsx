import { useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { useChatDictation } from "../../../shared/review/chatDictation";
import { MicButton } from "../../../shared/review/MicButton";
import { PageFrame } from "../../controls";
import "./chatPage.css";

/** Kept mounted while the window is full size; `active` while it is the section shown. */
export function ChatPage(_props: { active: boolean }) {
  const { t } = useTranslation();
  return (
    <PageFrame title={t("sidebar.chat")}>
      <MessageBox />
    </PageFrame>
  );
}

/** The message box, which the user may also speak into. */
function MessageBox() {
  const { t } = useTranslation();
  const [message, setMessage] = useState("");
  const dictation = useChatDictation(setMessage);
  return (
    <div class="chat-compose">
      <textarea
        class="chat-compose-input"
        rows={3}
        value={message}
        placeholder={t("chat.placeholder")}
        aria-label={t("chat.placeholder")}
        onInput={(event) => setMessage(event.currentTarget.value)}
      />
      <MicButton recording={dictation.recording} onClick={() => void dictation.toggleMic(message)} />
    </div>
  );
}
