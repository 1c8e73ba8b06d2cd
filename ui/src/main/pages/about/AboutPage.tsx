import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function AboutPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("settings.pages.about.title")} subtitle={t("settings.pages.about.subtitle")} />;
}
