import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function PhrasesPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("phrases.title")} subtitle={t("phrases.subtitle")} />;
}
