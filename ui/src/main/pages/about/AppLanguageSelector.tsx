// The interface language setting: the page switches first, so every text
// changes at once, and the choice is then stored (the program also puts the
// tray menu into that language).
import { useId } from "preact/hooks";
import { i18n, supportedLanguages, useTranslation } from "../../../shared/i18n/i18n";
import { Dropdown, SettingRow } from "../../controls";
import { useSettings } from "../../settings/useSettings";
import { languageOptions, shownLanguage } from "./appLanguage";

const OPTIONS = languageOptions(supportedLanguages);
const CODES = OPTIONS.map((option) => option.value);

export function AppLanguageSelector() {
  const { t, language } = useTranslation();
  const { settings, updateSetting } = useSettings();
  const titleId = useId();
  const choose = (code: string) => {
    i18n.changeLanguage(code);
    void updateSetting("app_language", code);
  };
  return (
    <SettingRow title={t("appLanguage.title")} description={t("appLanguage.description")} titleId={titleId}>
      <Dropdown
        options={OPTIONS}
        selected={shownLanguage(settings?.app_language, language, CODES)}
        onSelect={choose}
        label={t("appLanguage.title")}
      />
    </SettingRow>
  );
}
