import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";
import { SpeechModelSection } from "../../models/SpeechModelSection";

export function AdvancedPage() {
  const { t } = useTranslation();
  return (
    <PageFrame title={t("settings.pages.advanced.title")} subtitle={t("settings.pages.advanced.subtitle")}>
      <SpeechModelSection />
    </PageFrame>
  );
}
