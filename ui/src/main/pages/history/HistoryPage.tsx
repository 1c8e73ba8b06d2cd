import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function HistoryPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("settings.pages.history.title")} subtitle={t("settings.pages.history.subtitle")} />;
}
