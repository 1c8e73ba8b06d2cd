// The two ways the user starts an import by hand, offered on Home and on
// Phrases: picking a pack file, and the phrase-pack web site.
import { pageBrand } from "../../shared/brand";
import { t } from "../../shared/i18n/i18n";
import { commands } from "../../shared/ipc/commands";
import { openUrl } from "../../shared/ipc/plugins";
import { importState } from "./importState";

/** Asks for a pack file; its preview, or the reason it was refused, goes to the import dialog. */
export async function importPackFile(): Promise<void> {
  try {
    const reply = await commands.pickPhraseImportFile(t("phraseImport.pickerTitle"), t("phraseImport.pickerFilter"));
    if (reply.status === "error") importState.fail(reply.error);
    else if (reply.data) importState.show(reply.data);
  } catch (error) {
    importState.fail(String(error));
  }
}

/** Opens the phrase-pack web site in the user's browser. */
export function browsePhraseSite(): void {
  openUrl(pageBrand.urls.phraseSite).catch(() => {
    // Nothing to show: the browser simply did not open.
  });
}
