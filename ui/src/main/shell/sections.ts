// The sections of the main window, in the order of the sidebar, with the
// condition under which each appears: two need a feature of the edition
// (asked of the program once per page load), two a setting.
import type { ComponentType } from "preact";
import type { AppSettings } from "../../shared/ipc/commands";
import { BookIcon, BugIcon, ChatIcon, HistoryIcon, HomeIcon, InfoIcon, MicIcon, PhrasesIcon, SlidersIcon, SparkleIcon, WandIcon, type IconProps } from "../icons";
import { AboutPage } from "../pages/about/AboutPage";
import { AdvancedPage } from "../pages/advanced/AdvancedPage";
import { CleanupPage } from "../pages/cleanup/CleanupPage";
import { DebugPage } from "../pages/debug/DebugPage";
import { DictationPage } from "../pages/dictation/DictationPage";
import { DictionariesPage } from "../pages/dictionaries/DictionariesPage";
import { HistoryPage } from "../pages/history/HistoryPage";
import { HomePage } from "../pages/home/HomePage";
import { PhrasesPage } from "../pages/phrases/PhrasesPage";
import { PostProcessingPage } from "../pages/postProcessing/PostProcessingPage";

export type SectionGroup = "home" | "dictate" | "review" | "system";

/** What the edition offers; each is true only once the program said exactly so. */
export type EditionFeatures = { aiChat: boolean; cloudPostProcess: boolean };

export type SectionDef = {
  id: string;
  labelKey: string;
  icon: ComponentType<IconProps>;
  /** The page drawn for it; none for chat, which the layout keeps mounted itself. */
  page?: ComponentType;
  group: SectionGroup;
  enabled: (settings: AppSettings | null, edition: EditionFeatures) => boolean;
};

const always = () => true;

export const SECTIONS: readonly SectionDef[] = [
  { id: "home", labelKey: "sidebar.home", icon: HomeIcon, page: HomePage, group: "home", enabled: always },
  { id: "phrases", labelKey: "sidebar.phrases", icon: PhrasesIcon, page: PhrasesPage, group: "dictate", enabled: always },
  { id: "general", labelKey: "sidebar.dictation", icon: MicIcon, page: DictationPage, group: "dictate", enabled: always },
  { id: "cleanup", labelKey: "sidebar.cleanup", icon: SparkleIcon, page: CleanupPage, group: "dictate", enabled: always },
  { id: "dictionaries", labelKey: "sidebar.dictionaries", icon: BookIcon, page: DictionariesPage, group: "dictate", enabled: always },
  { id: "chat", labelKey: "sidebar.chat", icon: ChatIcon, group: "review", enabled: (_s, edition) => edition.aiChat },
  { id: "history", labelKey: "sidebar.history", icon: HistoryIcon, page: HistoryPage, group: "review", enabled: always },
  {
    id: "postprocessing",
    labelKey: "sidebar.postProcessing",
    icon: WandIcon,
    page: PostProcessingPage,
    group: "review",
    enabled: (settings, edition) => edition.cloudPostProcess && settings?.post_process_enabled === true,
  },
  { id: "advanced", labelKey: "sidebar.advanced", icon: SlidersIcon, page: AdvancedPage, group: "system", enabled: always },
  { id: "debug", labelKey: "sidebar.debug", icon: BugIcon, page: DebugPage, group: "system", enabled: (settings) => settings?.debug_mode === true },
  { id: "about", labelKey: "sidebar.about", icon: InfoIcon, page: AboutPage, group: "system", enabled: always },
];

export const GROUPS: readonly { group: SectionGroup; headingKey?: string }[] = [
  { group: "home" },
  { group: "dictate", headingKey: "sidebar.groups.dictate" },
  { group: "review", headingKey: "sidebar.groups.review" },
  { group: "system", headingKey: "sidebar.groups.system" },
];

/** Drawn across the whole content area; any other section sits in a centred column. */
export const WIDE_SECTIONS: ReadonlySet<string> = new Set([
  "home", "phrases", "general", "cleanup", "dictionaries", "history", "advanced", "about", "debug",
]);

export function sectionById(id: string): SectionDef | undefined {
  return SECTIONS.find((section) => section.id === id);
}

/** The sidebar's groups in order, each with the entries it shows; a group with none is left out. */
export function visibleGroups(settings: AppSettings | null, edition: EditionFeatures) {
  return GROUPS.map(({ group, headingKey }) => ({
    group,
    headingKey,
    sections: SECTIONS.filter((section) => section.group === group && section.enabled(settings, edition)),
  })).filter((entry) => entry.sections.length > 0);
}

/**
 * The section to show once the edition has answered: a section of a feature
 * the edition lacks gives way to Home. A section merely hidden by a setting
 * stays until the user leaves it.
 */
export function gatedSection(current: string, known: Partial<EditionFeatures>): string {
  if (current === "chat" && known.aiChat === false) return "home";
  if (current === "postprocessing" && known.cloudPostProcess === false) return "home";
  return current;
}
