import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function DictionariesPage() {
  const { t } = useTranslation();
  return <PageFrame title={t("settings.pages.dictionaries.title")} subtitle={t("settings.pages.dictionaries.subtitle")} />;
}
