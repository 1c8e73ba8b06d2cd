// The update control: checks for a newer version (at once and daily when it
// checks by itself, and whenever the tray asks), offers it, and installs it
// after the user confirms, with the download's progress; then the program
// restarts into the new version.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { pageBrand } from "../../shared/brand";
import { useTranslation } from "../../shared/i18n/i18n";
import { commands } from "../../shared/ipc/commands";
import { listen } from "../../shared/ipc/core";
import { checkForUpdate, downloadAndInstall, openUrl, restartProgram, type Update } from "../../shared/ipc/plugins";
import { Modal } from "../controls";
import { useSettings } from "../settings/useSettings";
import { controlDisabled, controlIsButton, controlText, downloadPercent, quietRowVisible, type ControlView } from "./controlText";
import { acceptManifest } from "./manifest";
import "./updates.css";

const CHECK_TIMEOUT_MS = 30_000;
const CHECK_EVERY_MS = 86_400_000;
const FLASH_MS = 3_000;

type Found = { version: string; notes: string };

/** The updater's answer if it is an update this program accepts. */
async function acceptedUpdate(): Promise<Update | null> {
  const found = await checkForUpdate({ timeout: CHECK_TIMEOUT_MS });
  if (!found) return null;
  if (!acceptManifest(found.rawJson, pageBrand)) {
    console.warn("Ignoring an update manifest that is not for this app");
    return null;
  }
  return found;
}

export type UpdateControlProps = { class?: string; quiet?: boolean; autoCheck?: boolean };

export function UpdateControl({ class: className, quiet = false, autoCheck = true }: UpdateControlProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  // Off until the settings are known.
  const enabled = settings?.update_checks_enabled ?? false;
  const [checking, setChecking] = useState(false);
  const [update, setUpdate] = useState<Found | null>(null);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState(0);
  const [flash, setFlash] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [portableOpen, setPortableOpen] = useState(false);
  const [manualRunning, setManualRunning] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const running = useRef(false);
  const manual = useRef(false);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const counters = useRef({ downloaded: 0, total: 0 });
  const enabledNow = useRef(enabled);
  enabledNow.current = enabled;

  const stopFlash = () => {
    if (flashTimer.current !== null) clearTimeout(flashTimer.current);
    flashTimer.current = null;
  };

  const check = useCallback(async () => {
    if (!enabledNow.current || running.current) return;
    running.current = true;
    const wasManual = manual.current;
    setChecking(true);
    try {
      const found = await acceptedUpdate();
      if (found) {
        setUpdate({ version: found.version, notes: found.body ?? "" });
        stopFlash();
        setFlash(false);
        setStatus(null);
      } else {
        setUpdate(null);
        if (wasManual) {
          setStatus(null);
          stopFlash();
          setFlash(true);
          flashTimer.current = setTimeout(() => setFlash(false), FLASH_MS);
        }
      }
    } catch (error) {
      console.warn("Failed to check for updates:", error);
      if (wasManual) setStatus("footer.updateCheckFailed");
    } finally {
      running.current = false;
      manual.current = false;
      setChecking(false);
      setManualRunning(false);
    }
  }, []);

  const manualCheck = useCallback(() => {
    if (!enabledNow.current) return;
    manual.current = true;
    setManualRunning(true);
    void check();
  }, [check]);

  useEffect(() => {
    if (!enabled) {
      stopFlash();
      setChecking(false);
      setUpdate(null);
      setFlash(false);
      setConfirmOpen(false);
      setStatus(null);
      return;
    }
    if (!autoCheck) return;
    void check();
    const interval = setInterval(() => void check(), CHECK_EVERY_MS);
    const listening = listen("check-for-updates", manualCheck);
    listening.catch((error: unknown) => console.warn("Failed to listen for update checks:", error));
    return () => {
      clearInterval(interval);
      stopFlash();
      void listening.then((stop) => stop(), () => {});
    };
  }, [enabled, autoCheck, check, manualCheck]);

  useEffect(() => stopFlash, []);

  const openDialogs = async () => {
    setStatus(null);
    let portable = false;
    try {
      portable = (await commands.isPortable()) === true;
    } catch (error) {
      console.warn("Failed to ask whether this copy is portable:", error);
    }
    if (portable) setPortableOpen(true);
    else setConfirmOpen(true);
  };

  const install = async () => {
    setConfirmOpen(false);
    if (!enabledNow.current) return;
    try {
      if ((await commands.isRecording()) === true) {
        setStatus("footer.updateBusyDictating");
        return;
      }
    } catch (error) {
      console.warn("Failed to ask whether a dictation runs:", error);
    }
    setInstalling(true);
    setProgress(0);
    try {
      // The offer may have changed since it was shown.
      const found = await acceptedUpdate();
      if (!found) {
        setUpdate(null);
        return;
      }
      await downloadAndInstall(found, (event) => {
        if (event.event === "Started") {
          counters.current = { downloaded: 0, total: event.data.contentLength ?? 0 };
        } else if (event.event === "Progress") {
          counters.current.downloaded += event.data.chunkLength;
          setProgress(downloadPercent(counters.current.downloaded, counters.current.total));
        }
      });
      await restartProgram();
    } catch (error) {
      console.warn("Failed to install update:", error);
      setStatus("footer.updateInstallFailed");
    } finally {
      setInstalling(false);
      setProgress(0);
      counters.current = { downloaded: 0, total: 0 };
    }
  };

  const view: ControlView = { enabled, installing, progress, checking, flash, manualRunning, update, status };
  const text = controlText(view);
  const label = t(text.key, text.values);
  const disabled = controlDisabled(view);
  const onClick = () => {
    if (update && !installing) void openDialogs();
    else if (!update && !checking && !installing) manualCheck();
  };
  const showRow = !quiet || quietRowVisible(view);

  return (
    <>
      {showRow && (
        <div class={`update-control${className ? ` ${className}` : ""}`} data-update-control>
          {controlIsButton(view) ? (
            <button type="button" class={`update-control-button${update ? " update-control-available" : ""}`} onClick={onClick}>
              {label}
            </button>
          ) : (
            <span class="update-control-text" aria-disabled={disabled}>
              {label}
            </span>
          )}
          {installing && progress > 0 && progress < 100 && (
            <progress class="update-control-progress" max={100} value={progress} aria-label={label} />
          )}
          {status && (
            <p class="update-control-status" role="status">
              {t(status)}
            </p>
          )}
        </div>
      )}
      <Modal
        open={confirmOpen}
        onOpenChange={setConfirmOpen}
        title={t("footer.updateConfirmTitle", { version: update?.version ?? "" })}
        description={t("footer.updateConfirmBody")}
        footer={
          <>
            <button type="button" class="update-dialog-button" onClick={() => setConfirmOpen(false)}>
              {t("footer.updateLater")}
            </button>
            <button type="button" class="update-dialog-button update-dialog-button-primary" data-update-install onClick={() => void install()}>
              {t("footer.updateInstallRestart")}
            </button>
          </>
        }
      >
        {update && update.notes.trim() !== "" && (
          <div class="update-notes">
            <h3 class="update-notes-heading">{t("footer.updateNotesHeading")}</h3>
            <div class="update-notes-text">{update.notes}</div>
          </div>
        )}
      </Modal>
      <Modal
        open={portableOpen}
        onOpenChange={setPortableOpen}
        title={t("footer.portableUpdateTitle")}
        description={t("footer.portableUpdateHelp")}
        footer={
          <>
            <button type="button" class="update-dialog-button" onClick={() => setPortableOpen(false)}>
              {t("common.close")}
            </button>
            <button
              type="button"
              class="update-dialog-button update-dialog-button-primary"
              onClick={() => {
                openUrl(pageBrand.urls.download).catch((error: unknown) => console.warn("Failed to open the download page:", error));
                setPortableOpen(false);
              }}
            >
              {t("footer.portableUpdateOpenDownloads")}
            </button>
          </>
        }
      />
    </>
  );
}
