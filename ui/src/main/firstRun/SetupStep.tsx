// The first run's setup step: downloads the default speech model when none
// is installed, shows how far it is, and hands over once the model is in
// use. When another download of it is already running (a second window, an
// earlier start) the step follows that one instead of starting its own.
// When the download fails but a model is already on this computer (placed
// there by hand, or left by an earlier install), that model is offered, so a
// computer without internet is not stuck on Retry.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { pageBrand } from "../../shared/brand";
import { useTranslation } from "../../shared/i18n/i18n";
import { commands, type ModelInfo } from "../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../shared/ipc/core";
import { openUrl } from "../../shared/ipc/plugins";
import { LoaderIcon } from "../icons";
import { Toaster } from "../shell/toasts";
import {
  downloadSizeText,
  initialSetup,
  megabytesText,
  remainingSeconds,
  remainingText,
  setupPercent,
  speedText,
  withProgress,
  type SetupProgress,
} from "./setupProgress";
import { ProblemPanel } from "./ProblemPanel";
import { Wordmark } from "./Wordmark";
import "./firstRun.css";

const FOLLOW_POLL_MS = 2000;

type ByteProgress = { downloaded: number; total: number };

export type SetupStepProps = {
  /** Takes the downloaded default model into use; false when it could not be. */
  onReady: () => Promise<boolean>;
  /** An installed model was chosen and is in use. */
  onChosen: () => void;
};

export function SetupStep({ onReady, onChosen }: SetupStepProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<SetupProgress>(initialSetup);
  const [installed, setInstalled] = useState<ModelInfo[]>([]);
  const [choosing, setChoosing] = useState<string | null>(null);
  const titleId = useId();
  const follow = useRef<ReturnType<typeof setInterval> | null>(null);
  const started = useRef(false);
  const mounted = useRef(true);
  const update = (change: Partial<SetupProgress>) => mounted.current && setState((current) => ({ ...current, ...change }));

  const stopFollowing = () => {
    if (follow.current !== null) clearInterval(follow.current);
    follow.current = null;
  };

  const lookForInstalled = async () => {
    try {
      const reply = await commands.getAvailableModels();
      if (reply.status === "ok" && mounted.current) setInstalled(reply.data.filter((model) => model.is_downloaded));
    } catch (error) {
      console.warn("Failed to list the installed models:", error);
    }
  };

  const fail = (error: string) => {
    update({ error, phase: "error" });
    void lookForInstalled();
  };

  const choose = async (model: ModelInfo) => {
    setChoosing(model.id);
    try {
      const reply = await commands.setActiveModel(model.id);
      if (!mounted.current) return;
      if (reply.status === "error") fail(reply.error);
      else onChosen();
    } catch (error) {
      console.warn("Failed to choose the installed model:", error);
      fail(error instanceof Error ? error.message : String(error));
    } finally {
      if (mounted.current) setChoosing(null);
    }
  };

  const finish = async () => {
    update({ phase: "finishing" });
    if (!(await onReady())) fail(t("onboarding.setup.activateFailed"));
  };

  // The other download is followed until it ends; one that stops short of
  // the model is taken over.
  const followOther = () => {
    stopFollowing();
    follow.current = setInterval(() => {
      void (async () => {
        try {
          const status = await commands.getDefaultModelStatus();
          if (follow.current === null) return;
          if (status.installed) {
            stopFollowing();
            await finish();
          } else if (!status.downloading) {
            stopFollowing();
            await start();
          }
        } catch (error) {
          console.warn("Failed to read the default model's status:", error);
        }
      })();
    }, FOLLOW_POLL_MS);
  };

  const start = async () => {
    update({ error: null, phase: "downloading", speed: 0, previous: null });
    try {
      const status = await commands.getDefaultModelStatus();
      update({ total: status.total_bytes, done: status.downloaded_bytes, sourceHost: status.source_host });
      if (status.installed) return await finish();
      const reply = await commands.downloadDefaultModel();
      if (!mounted.current) return;
      if (reply.status === "error") fail(reply.error);
      else if (reply.data) await finish();
      else followOther();
    } catch (error) {
      console.warn("Failed to download the default model:", error);
      fail(error instanceof Error ? error.message : String(error));
    }
  };

  useEffect(() => {
    mounted.current = true;
    const progress: Promise<UnlistenFn> = listen<string, ByteProgress>("default-model-progress", ({ payload }) => {
      if (mounted.current) setState((current) => withProgress(current, payload.downloaded, payload.total, Date.now()));
    });
    progress.catch((error: unknown) => console.warn("Failed to listen for download progress:", error));
    if (!started.current) {
      started.current = true;
      void start();
    }
    return () => {
      mounted.current = false;
      stopFollowing();
      void progress.then((stop) => stop(), () => {});
    };
  }, []);

  const percent = setupPercent(state.done, state.total);
  const eta = remainingSeconds(state.done, state.total, state.speed);

  if (state.phase === "error") {
    const openInstallerPage = () =>
      void openUrl(pageBrand.urls.offlineDownload).catch((error: unknown) => console.warn("Failed to open the offline installer's page:", error));
    return (
      <ProblemPanel
        title={t("onboarding.setup.errorTitle")}
        problem="download"
        buttons={
          <>
            <button type="button" class="first-run-button" onClick={openInstallerPage}>
              {t("onboarding.setup.offlineInstaller")}
            </button>
            <button type="button" class="first-run-button first-run-button-primary" onClick={() => void start()}>
              {t("onboarding.setup.retry")}
            </button>
          </>
        }
      >
        <p>{t("onboarding.setup.errorGuidance", { host: state.sourceHost })}</p>
        {state.error && <pre class="first-run-error">{state.error}</pre>}
        {installed.length > 0 && (
          <div class="setup-installed">
            <p>{t("onboarding.setup.installedOffer")}</p>
            <ul>
              {installed.map((model) => (
                <li key={model.id} data-model={model.id}>
                  <span class="setup-installed-name">{model.name}</span>
                  <button
                    type="button"
                    class="first-run-button first-run-button-primary"
                    disabled={choosing !== null}
                    onClick={() => void choose(model)}
                  >
                    {t("onboarding.setup.useInstalled")}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        )}
      </ProblemPanel>
    );
  }

  let left;
  if (state.phase === "downloading")
    left = t("onboarding.setup.progress", { done: megabytesText(state.done), total: megabytesText(state.total) });
  else left = t(state.phase === "verifying" ? "onboarding.setup.verifying" : "onboarding.setup.finishing");

  return (
    <div class="first-run" data-phase={state.phase}>
      <div class="first-run-panel">
        <Wordmark />
        <h1 id={titleId} class="first-run-title">
          {t("onboarding.setup.title", { size: downloadSizeText(state.total) })}
        </h1>
        <p class="first-run-description">{t("onboarding.setup.description")}</p>
        <div class="setup-progress">
          {/* The bar is named by the title above it, which says what downloads. */}
          <div class="setup-track" role="progressbar" aria-labelledby={titleId} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}>
            <span class="setup-fill" style={{ width: `${percent}%` }} />
          </div>
          <div class="setup-line">
            <span class="setup-done">{left}</span>
            {state.phase === "downloading" ? (
              state.speed > 0 && (
                <span class="setup-speed">
                  {t("onboarding.setup.speedEta", { speed: speedText(state.speed), eta: eta === null ? "…" : remainingText(eta) })}
                </span>
              )
            ) : (
              <LoaderIcon size={14} class="animate-spin" />
            )}
          </div>
          <p class="setup-note">{t("onboarding.setup.resumeNote")}</p>
        </div>
      </div>
      <Toaster />
    </div>
  );
}
