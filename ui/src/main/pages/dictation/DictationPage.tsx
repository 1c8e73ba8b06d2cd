import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function DictationPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("settings.dictationPage.title")} subtitle={t("settings.dictationPage.subtitle")} />;
}
