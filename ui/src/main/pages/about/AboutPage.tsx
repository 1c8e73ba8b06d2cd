// The program's version, the interface language, the update switches, where
// its data and logs live, and the licences of what it is built from.
import { useEffect, useId, useState } from "preact/hooks";
import { pageBrand } from "../../../shared/brand";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type CommandResult } from "../../../shared/ipc/commands";
import { appVersion } from "../../../shared/ipc/plugins";
import { UpdateControl } from "../../updates/UpdateControl";
import { LinkButton, Modal, PageFrame, Section, SettingRow, Switch, ToggleRow } from "../../controls";
import { useSettings } from "../../settings/useSettings";
import { Markdown } from "../../updates/markdown";
import { AppLanguageSelector } from "./AppLanguageSelector";
import { failureText, FALLBACK_VERSION, type FolderState } from "./aboutRules";
import { licensesDocument, type LicenseTexts } from "./licenses";
import "./about.css";

export function AboutPage() {
  const { t } = useTranslation();
  const [version, setVersion] = useState("");
  const [licensesOpen, setLicensesOpen] = useState(false);

  useEffect(() => {
    let mounted = true;
    appVersion().then(
      (value) => mounted && setVersion(value),
      (error: unknown) => {
        console.warn("Failed to get app version:", error);
        if (mounted) setVersion(FALLBACK_VERSION);
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  return (
    <PageFrame title={t("settings.pages.about.title")} subtitle={t("settings.pages.about.subtitle")}>
      <Section title={t("settings.about.title")}>
        <AppLanguageSelector />
        <SettingRow title={t("settings.about.version.title")} description={t("settings.about.version.description")}>
          <div class="about-version-block">
            <span class="about-version">{version ? `v${version}` : ""}</span>
            <UpdateControl autoCheck={false} />
          </div>
        </SettingRow>
        <ToggleRow settingKey="update_checks_enabled" title={t("settings.about.updateChecks.label")} description={t("settings.about.updateChecks.description")} />
        <WhatsNewRow />
        <FolderRow
          title={t("settings.about.appDataDirectory.title")}
          description={t("settings.about.appDataDirectory.description")}
          failedText={t("settings.about.appDataDirectory.loadFailed")}
          read={() => commands.getAppDirPath()}
          open={() => commands.openAppDataDir()}
          openFailure="Failed to open app data directory:"
        />
        <FolderRow
          title={t("settings.debug.logDirectory.title")}
          description={t("settings.debug.logDirectory.description")}
          failedText={t("settings.about.logDirectoryLoadFailed")}
          read={() => commands.getLogDirPath()}
          open={() => commands.openLogDir()}
          openFailure="Failed to open log directory:"
        />
      </Section>
      <footer class="about-foot">
        <span>{t("settings.about.copyright")}</span>
        <LinkButton onClick={() => setLicensesOpen(true)}>{t("settings.about.openSourceLicenses.link")}</LinkButton>
      </footer>
      <Modal open={licensesOpen} onOpenChange={setLicensesOpen} title={t("settings.about.openSourceLicenses.title")} closeLabel={t("common.close")}>
        <LicensesDocument />
      </Modal>
    </PageFrame>
  );
}

/** The what's-new switch: on while the record lacks the key. */
function WhatsNewRow() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const titleId = useId();
  return (
    <SettingRow title={t("settings.about.whatsNewUpdates.label")} description={t("settings.about.whatsNewUpdates.description")} titleId={titleId}>
      <Switch
        checked={settings?.show_whats_new_on_update ?? true}
        busy={isUpdating("show_whats_new_on_update")}
        disabled={!settings}
        labelledBy={titleId}
        onChange={(checked) => void updateSetting("show_whats_new_on_update", checked)}
      />
    </SettingRow>
  );
}

type FolderRowProps = {
  title: string;
  description: string;
  failedText: string;
  read: () => Promise<CommandResult<string>>;
  open: () => Promise<CommandResult<null>>;
  openFailure: string;
};

function FolderRow({ title, description, failedText, read, open, openFailure }: FolderRowProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<FolderState>({ kind: "loading" });

  useEffect(() => {
    let mounted = true;
    const settle = (next: FolderState) => mounted && setState(next);
    read().then(
      (reply) => settle(reply.status === "ok" ? { kind: "path", path: reply.data } : { kind: "failed", error: failureText(reply.error) }),
      (error: unknown) => settle({ kind: "failed", error: failureText(error) }),
    );
    return () => {
      mounted = false;
    };
  }, []);

  const path = state.kind === "path" ? state.path : "";
  return (
    <SettingRow title={title} description={description} layout="stacked">
      <div class="about-folder">
        <div class={`about-folder-path${state.kind === "failed" ? " about-folder-failed" : ""}`}>
          {state.kind === "loading" && <span class="about-folder-placeholder">{t("common.loading")}</span>}
          {/* A path reads left to right whatever the page's direction. */}
          {state.kind === "path" && <bdi dir="ltr">{state.path}</bdi>}
          {state.kind === "failed" && (state.error ? t("errors.loadDirectory", { error: state.error }) : failedText)}
        </div>
        <button
          type="button"
          class="small-button"
          disabled={path === ""}
          onClick={() =>
            void open().then(
              (reply) => reply.status === "error" && console.warn(openFailure, reply.error),
              (error: unknown) => console.warn(openFailure, error),
            )
          }
        >
          {t("common.open")}
        </button>
      </div>
    </SettingRow>
  );
}

// The licence texts are large next to everything else the main window loads,
// so they are fetched the first time the dialog opens, and kept.
let licenseTexts: Promise<LicenseTexts> | null = null;
function loadLicenseTexts(): Promise<LicenseTexts> {
  licenseTexts ??= import("./generated/licenseTexts.json").then((module) => module.default);
  return licenseTexts;
}

/** The licences document, once its texts have arrived. */
function LicensesDocument() {
  const { t } = useTranslation();
  const [texts, setTexts] = useState<LicenseTexts | null>(null);

  useEffect(() => {
    let mounted = true;
    loadLicenseTexts().then(
      (loaded) => mounted && setTexts(loaded),
      (error: unknown) => {
        licenseTexts = null;
        console.warn("Failed to load the licence texts:", error);
      },
    );
    return () => {
      mounted = false;
    };
  }, []);

  if (!texts) return <p class="licenses-loading">{t("common.loading")}</p>;
  return <Markdown source={licensesDocument(pageBrand.name, texts)} class="licenses" />;
}
