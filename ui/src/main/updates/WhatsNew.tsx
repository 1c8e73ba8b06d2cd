// The release note of the new version, shown once after an update; and the
// same dialog on request from the Debug page, without marking it as seen.
import { useEffect, useState } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { appVersion } from "../../shared/ipc/plugins";
import { Modal } from "../controls";
import { settingsStore, useSettings } from "../settings/useSettings";
import { Markdown } from "./markdown";
import { releaseNotes } from "./notes";
import { latestNote, pickNote, type ReleaseNote } from "./version";
import "./updates.css";

type Shown = { note: ReleaseNote; preview: boolean };

const previewers = new Set<(note: ReleaseNote) => void>();

// Versions dismissed while this page lives. The dialog comes and goes with
// the full layout, so what was dismissed outlives it.
const dismissed = new Set<string>();

/** Opens the newest built-in note; "none" when the page carries none. */
export function previewWhatsNew(notes: ReleaseNote[] = releaseNotes): "shown" | "none" {
  const note = latestNote(notes);
  if (!note) return "none";
  if (previewers.size === 0) throw new Error("the what's-new dialog is not mounted");
  for (const show of [...previewers]) show(note);
  return "shown";
}

export function WhatsNewDialog() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const [shown, setShown] = useState<Shown | null>(null);

  useEffect(() => {
    const show = (note: ReleaseNote) => setShown({ note, preview: true });
    previewers.add(show);
    return () => void previewers.delete(show);
  }, []);

  useEffect(() => {
    if (!settings || settings.show_whats_new_on_update === false) return;
    let live = true;
    appVersion()
      .then((current) => {
        const note = pickNote(releaseNotes, current, settings.whats_new_last_seen_version ?? "");
        if (live && note && !dismissed.has(note.version)) setShown({ note, preview: false });
      })
      .catch((error: unknown) => console.warn("Failed to load release notes:", error));
    return () => {
      live = false;
    };
  }, [settings]);

  const close = () => {
    if (!shown) return;
    setShown(null);
    if (shown.preview) return;
    dismissed.add(shown.note.version);
    void settingsStore.updateSetting("whats_new_last_seen_version", shown.note.version);
  };

  return (
    <Modal
      open={shown !== null}
      onOpenChange={(open) => {
        if (!open) close();
      }}
      title={t("whatsNew.title", { version: shown?.note.version ?? "" })}
      closeLabel={t("common.close")}
      footer={
        <button type="button" class="update-dialog-button update-dialog-button-primary" onClick={close}>
          {t("common.close")}
        </button>
      }
    >
      {shown && <Markdown source={shown.note.markdown} class="whats-new-note" />}
    </Modal>
  );
}
