// The first run's permission step: Windows must let desktop programs use the
// microphone, and a microphone must exist. The step asks, polls while the
// user changes the setting, explains a problem it finds, and never holds the
// user for good ("Continue anyway").
import { useEffect, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { commands } from "../../shared/ipc/commands";
import { CheckIcon, LoaderIcon, MicIcon } from "../icons";
import { settingsStore } from "../settings/useSettings";
import { showErrorToast, Toaster } from "../shell/toasts";
import { ProblemPanel } from "./ProblemPanel";
import { Wordmark } from "./Wordmark";
import "./firstRun.css";

export type MicrophoneStatus = "checking" | "needed" | "waiting" | "granted";
export type PermissionProblem = "noDevice" | "checkFailed";

const POLL_MS = 1000;
const POLL_FAILURE_LIMIT = 3;
const COMPLETE_AFTER_MS = 300;

/** Only a clear "denied" where the check exists keeps the microphone from the program. */
async function microphoneAllowed(): Promise<boolean> {
  const status = await commands.getWindowsMicrophonePermissionStatus();
  return !status.supported || status.overall_access !== "denied";
}

export function PermissionStep({ onComplete }: { onComplete: () => void }) {
  const { t } = useTranslation();
  const [microphone, setMicrophone] = useState<MicrophoneStatus>("checking");
  const [problem, setProblem] = useState<PermissionProblem | null>(null);
  const poll = useRef<ReturnType<typeof setInterval> | null>(null);
  const completion = useRef<ReturnType<typeof setTimeout> | null>(null);
  const completed = useRef(false);
  const mounted = useRef(true);

  const stopPolling = () => {
    if (poll.current !== null) clearInterval(poll.current);
    poll.current = null;
  };

  const completeSoon = () => {
    if (completed.current || completion.current !== null) return;
    completion.current = setTimeout(() => {
      completion.current = null;
      if (completed.current || !mounted.current) return;
      completed.current = true;
      onComplete();
    }, COMPLETE_AFTER_MS);
  };

  const refreshDevices = () => void Promise.all([settingsStore.refreshAudioDevices(), settingsStore.refreshOutputDevices()]);

  const checkDevices = async () => {
    let present = false;
    try {
      const devices = await commands.getAvailableMicrophones();
      present = devices.status === "ok" && devices.data.length > 0;
    } catch (error) {
      console.warn("Failed to list microphones:", error);
    }
    if (!mounted.current) return;
    if (!present) {
      setProblem("noDevice");
      return;
    }
    setProblem(null);
    refreshDevices();
    completeSoon();
  };

  const check = async () => {
    try {
      const allowed = await microphoneAllowed();
      if (!mounted.current) return;
      setMicrophone(allowed ? "granted" : "needed");
      if (allowed) await checkDevices();
      else setProblem(null);
    } catch (error) {
      console.warn("Failed to check Windows microphone permissions:", error);
      if (!mounted.current) return;
      setMicrophone("needed");
      setProblem("checkFailed");
    }
  };

  const startPolling = () => {
    stopPolling();
    let failures = 0;
    poll.current = setInterval(() => {
      void (async () => {
        try {
          const allowed = await microphoneAllowed();
          failures = 0;
          if (!allowed || poll.current === null) return;
          stopPolling();
          setMicrophone("granted");
          await checkDevices();
        } catch (error) {
          console.warn("Error checking permissions:", error);
          failures += 1;
          if (failures >= POLL_FAILURE_LIMIT && poll.current !== null) {
            stopPolling();
            showErrorToast(t("onboarding.permissions.errors.checkFailed"));
          }
        }
      })();
    }, POLL_MS);
  };

  const request = async () => {
    try {
      const reply = await commands.openMicrophonePrivacySettings();
      if (reply.status === "error") throw reply.error;
      setMicrophone("waiting");
      startPolling();
    } catch (error) {
      console.warn("Failed to request microphone permission:", error);
      showErrorToast(t("onboarding.permissions.errors.requestFailed"));
    }
  };

  useEffect(() => {
    mounted.current = true;
    void check();
    return () => {
      mounted.current = false;
      stopPolling();
      if (completion.current !== null) clearTimeout(completion.current);
      completion.current = null;
    };
  }, []);

  if (problem) {
    const group = `onboarding.permissions.windows.${problem}`;
    return (
      <ProblemPanel
        title={t(`${group}.title`)}
        problem={problem}
        buttons={
          <>
            <button
              type="button"
              class="first-run-button"
              onClick={() => {
                setProblem(null);
                refreshDevices();
                completeSoon();
              }}
            >
              {t("onboarding.permissions.windows.continueAnyway")}
            </button>
            {problem === "checkFailed" && (
              <button
                type="button"
                class="first-run-button"
                onClick={() => {
                  setProblem(null);
                  void request();
                }}
              >
                {t("accessibility.openSettings")}
              </button>
            )}
            <button
              type="button"
              class="first-run-button first-run-button-primary"
              onClick={() => {
                setProblem(null);
                setMicrophone("checking");
                void check();
              }}
            >
              {t("onboarding.permissions.windows.tryAgain")}
            </button>
          </>
        }
      >
        <p>{t(`${group}.description`)}</p>
        <ol class="first-run-steps">
          {[1, 2, 3].map((step) => (
            <li key={step}>{t(`${group}.step${step}`)}</li>
          ))}
        </ol>
      </ProblemPanel>
    );
  }

  if (microphone === "checking") {
    return (
      <div class="first-run first-run-centre" aria-busy="true">
        <LoaderIcon size={28} class="animate-spin" />
        <Toaster />
      </div>
    );
  }

  if (microphone === "granted") {
    return (
      <div class="first-run first-run-centre">
        <span class="first-run-done">
          <CheckIcon size={28} />
        </span>
        <p class="first-run-done-text">{t("onboarding.permissions.allGranted")}</p>
        <Toaster />
      </div>
    );
  }

  return (
    <div class="first-run">
      <div class="first-run-panel">
        <Wordmark />
        <h1 class="first-run-title">{t("onboarding.permissions.title")}</h1>
        <p class="first-run-description">{t("onboarding.permissions.description")}</p>
        <div class="first-run-card">
          <MicIcon size={20} />
          <div class="first-run-card-text">
            <div class="first-run-card-title">{t("onboarding.permissions.microphone.title")}</div>
            <div class="first-run-card-description">{t("onboarding.permissions.microphone.description")}</div>
          </div>
          {microphone === "waiting" ? (
            <span class="first-run-waiting">
              <LoaderIcon size={14} class="animate-spin" /> {t("onboarding.permissions.waiting")}
            </span>
          ) : (
            <button type="button" class="first-run-button first-run-button-primary" onClick={() => void request()}>
              {t("accessibility.openSettings")}
            </button>
          )}
        </div>
      </div>
      <Toaster />
    </div>
  );
}
