// Runs once as each page loads, before the page's own code: marks the
// document with the operating system (its scrollbars differ) and picks the
// interface language from the settings, without holding the page up.
import { syncLanguageFromSettings } from "./i18n/i18n";
import { platform } from "./ipc/plugins";

document.documentElement.dataset.platform = platform();
void syncLanguageFromSettings();
