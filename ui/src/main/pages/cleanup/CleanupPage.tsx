import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function CleanupPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("settings.pages.cleanup.title")} subtitle={t("settings.pages.cleanup.subtitle")} />;
}
