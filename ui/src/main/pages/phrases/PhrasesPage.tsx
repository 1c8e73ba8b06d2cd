import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";
import { FieldNavigationSettings } from "../../fieldNavigation/FieldNavigationSettings";

export function PhrasesPage() {
  const { t } = useTranslation();
  return (
    <PageFrame title={t("phrases.title")} subtitle={t("phrases.subtitle")}>
      <div id="phrases-field-navigation" tabIndex={-1}>
        <FieldNavigationSettings />
      </div>
    </PageFrame>
  );
}
