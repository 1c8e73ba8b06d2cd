// The two screens of the first run, drawn full window in place of the
// working interface: the microphone permission and the default model's
// download. Their content comes with the first-run flow; until then each
// shows its heading.
import { useTranslation } from "../../shared/i18n/i18n";
import { PageFrame } from "../controls";

export function PermissionStep(_props: { onComplete: () => void }) {
  const { t } = useTranslation();
  return <PageFrame title={t("onboarding.permissions.title")} subtitle={t("onboarding.permissions.description")} />;
}

export function SetupStep(_props: { onReady: () => Promise<boolean> }) {
  const { t } = useTranslation();
  return <PageFrame title={t("onboarding.setup.title")} subtitle={t("onboarding.setup.description")} />;
}
