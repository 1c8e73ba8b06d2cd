import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame, Section } from "../../controls";
import { AppLanguageSelector } from "./AppLanguageSelector";

export function AboutPage() {
  const { t } = useTranslation();
  return (
    <PageFrame title={t("settings.pages.about.title")} subtitle={t("settings.pages.about.subtitle")}>
      <Section title={t("settings.about.title")}>
        <AppLanguageSelector />
      </Section>
    </PageFrame>
  );
}
