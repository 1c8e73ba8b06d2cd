import { useTranslation } from "../../../shared/i18n/i18n";
import { PageFrame } from "../../controls";

export function HomePage() {
  const { t } = useTranslation();
  return <PageFrame title={t("sidebar.home")} />;
}
