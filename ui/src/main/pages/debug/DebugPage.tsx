import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function DebugPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("settings.pages.debug.title")} subtitle={t("settings.pages.debug.subtitle")} />;
}
