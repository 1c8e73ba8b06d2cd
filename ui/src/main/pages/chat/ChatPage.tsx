import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

/** Kept mounted while the window is full size; `active` while it is the section shown. */
export function ChatPage(_props: { active: boolean }) {
  const { t } = useTranslation();
  return <PageFrame title={t("sidebar.chat")} />;
}
