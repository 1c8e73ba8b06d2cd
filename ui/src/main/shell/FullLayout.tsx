// The full window: the sidebar, and beside it the title bar over the
// current section's page.
import { useEffect, useState } from "preact/hooks";
import { BrandMark, pageBrand } from "../../shared/brand";
import { useTranslation } from "../../shared/i18n/i18n";
import { getCurrentWindow } from "../../shared/ipc/window";
import { ChipIcon, CloseIcon, MaximizeIcon, MinimizeIcon, RestoreIcon, ShrinkIcon } from "../icons";
import { SpeechStatusLine } from "../models/SpeechStatusLine";
import { useSpeechStatus } from "../models/useModels";
import { ChatPage } from "../pages/chat/ChatPage";
import { HomePage } from "../pages/home/HomePage";
import { PhraseImportHost } from "../phraseImport/ImportHost";
import { useSettings } from "../settings/useSettings";
import { UpdateControl } from "../updates/UpdateControl";
import { WhatsNewDialog } from "../updates/WhatsNew";
import { dragRegion } from "./dragRegion";
import { PageBoundary } from "./PageBoundary";
import { useNavigation } from "./navigation";
import { sectionById, visibleGroups, WIDE_SECTIONS, type EditionFeatures } from "./sections";
import { Toaster } from "./toasts";

type FullLayoutProps = {
  section: string;
  onSection: (id: string) => void;
  dictating: boolean;
  edition: EditionFeatures;
  onCompact: () => void;
};

/** Where the skip link takes the focus: the current section's page (or the chat beside it). */
const CONTENT_ID = "content";

export function FullLayout({ section, onSection, dictating, edition, onCompact }: FullLayoutProps) {
  const current = sectionById(section);
  const Page = current?.page ?? HomePage;
  return (
    <div class="full-layout">
      <SkipLink />
      <Sidebar section={section} onSection={onSection} edition={edition} dictating={dictating} />
      <div class="full-column">
        <TitleBar section={section} onCompact={onCompact} />
        <div id={CONTENT_ID} class="full-content" tabIndex={-1}>
          {edition.aiChat && (
            <div class="chat-host" hidden={section !== "chat"}>
              <ChatPage active={section === "chat"} />
            </div>
          )}
          {section !== "chat" &&
            (WIDE_SECTIONS.has(section) || !current ? (
              <main key={section} class="section-wide">
                <PageBoundary>
                  <Page />
                </PageBoundary>
              </main>
            ) : (
              <main key={section} class="section-narrow">
                <PageBoundary>
                  <Page />
                </PageBoundary>
              </main>
            ))}
        </div>
      </div>
      <Toaster look="panel" />
      <WhatsNewDialog />
      <PhraseImportHost />
    </div>
  );
}

/**
 * The window's first stop for the keyboard, out of sight until it is reached:
 * it takes the focus past the sidebar and the title bar, which are a dozen
 * stops and more before the page itself.
 */
function SkipLink() {
  const { t } = useTranslation();
  return (
    <a
      class="skip-link"
      href={`#${CONTENT_ID}`}
      onClick={(event) => {
        // The focus moves, the address stays: the page keeps no fragment of its own.
        event.preventDefault();
        document.getElementById(CONTENT_ID)?.focus();
      }}
    >
      {t("shell.skipToContent")}
    </a>
  );
}

type SidebarProps = { section: string; onSection: (id: string) => void; edition: EditionFeatures; dictating: boolean };

function Sidebar({ section, onSection, edition, dictating }: SidebarProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const speech = useSpeechStatus();
  const { openSpeechSettings } = useNavigation();
  return (
    <aside class="sidebar">
      <div class="sidebar-brand" {...dragRegion}>
        <BrandMark class="sidebar-mark" />
        <span class="sidebar-name">{pageBrand.name}</span>
      </div>
      <SpeechStatusLine status={speech} dictating={dictating} onManage={openSpeechSettings} />
      <nav class="sidebar-nav" aria-label={t("sidebar.navLabel")}>
        {visibleGroups(settings, edition).map(({ group, headingKey, sections }) => (
          <div key={group} class="sidebar-group">
            {headingKey && <div class="sidebar-heading">{t(headingKey)}</div>}
            {sections.map(({ id, labelKey, icon: Icon }) => (
              <button
                key={id}
                type="button"
                class={`sidebar-entry${id === section ? " sidebar-entry-current" : ""}`}
                aria-current={id === section ? "page" : undefined}
                data-section={id}
                onClick={() => onSection(id)}
              >
                <Icon size={16} />
                <span data-label={t(labelKey)}>{t(labelKey)}</span>
              </button>
            ))}
          </div>
        ))}
      </nav>
      <div class="sidebar-footer">
        <UpdateControl class="sidebar-update" quiet />
        <div class="sidebar-on-device">
          <ChipIcon size={14} />
          <span>{t("shell.onDeviceSpeech")}</span>
        </div>
      </div>
    </aside>
  );
}

function TitleBar({ section, onCompact }: { section: string; onCompact: () => void }) {
  const { t } = useTranslation();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    const window = getCurrentWindow();
    let mounted = true;
    const read = () =>
      window.isMaximized().then(
        (value) => mounted && setMaximized(value),
        (error: unknown) => console.warn("Failed to read the window's state:", error),
      );
    void read();
    const resized = window.onResized(() => void read());
    resized.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => {
      mounted = false;
      void resized.then((stop) => stop(), () => {});
    };
  }, []);

  const labelKey = (sectionById(section) ?? sectionById("home")!).labelKey;
  const window = getCurrentWindow();
  const act = (action: () => Promise<void>) => () =>
    void action().catch((error: unknown) => console.warn("Failed to change the window:", error));
  const maximizeLabel = maximized ? t("shell.window.restore") : t("shell.window.maximize");
  const closeLabel = t("shell.window.closeToTray");

  return (
    <header class="titlebar" {...dragRegion}>
      <nav class="titlebar-crumbs" aria-label={t("shell.breadcrumb")}>
        <span class="titlebar-product">{pageBrand.name}</span>
        <span class="titlebar-separator" aria-hidden="true">
          /
        </span>
        <span class="titlebar-section" aria-current="page">
          {t(labelKey)}
        </span>
      </nav>
      <div class="titlebar-buttons">
        <button type="button" class="titlebar-button" data-window="compact" aria-label={t("shell.window.compact")} title={t("shell.window.compact")} onClick={onCompact}>
          <ShrinkIcon size={15} />
        </button>
        <button type="button" class="titlebar-button" data-window="minimize" aria-label={t("shell.window.minimize")} title={t("shell.window.minimize")} onClick={act(() => window.minimize())}>
          <MinimizeIcon size={15} />
        </button>
        <button type="button" class="titlebar-button" data-window="maximize" aria-label={maximizeLabel} title={maximizeLabel} onClick={act(() => window.toggleMaximize())}>
          {maximized ? <RestoreIcon size={15} /> : <MaximizeIcon size={15} />}
        </button>
        <button type="button" class="titlebar-button titlebar-close" data-window="close" aria-label={closeLabel} title={closeLabel} onClick={act(() => window.hide())}>
          <CloseIcon size={15} />
        </button>
      </div>
    </header>
  );
}
