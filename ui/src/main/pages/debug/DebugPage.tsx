// Diagnostics: logging, a live view of the program's log, and low-level tuning.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type AppSettings } from "../../../shared/ipc/commands";
import { listen } from "../../../shared/ipc/core";
import { Dropdown, PageFrame, ResetButton, Section, SettingRow, Slider, ToggleRow } from "../../controls";
import { settingsStore, useSettings } from "../../settings/useSettings";
import { showErrorToast, showInfoToast } from "../../shell/toasts";
import { previewWhatsNew } from "../../updates/WhatsNew";
import { appendCapped, atBottom, clockTime, copyText, levelTag, MAX_LOG_ENTRIES, type LogEntry } from "./liveLogs";
import "../advanced/advanced.css";
import "./debug.css";

const KEY = "settings.debug";
const LOG_LEVELS = ["error", "warn", "info", "debug", "trace"] as const;
const FLUSH_EVERY_MS = 250;
const COPIED_FOR_MS = 1500;

export function DebugPage() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  return (
    <PageFrame title={t("settings.pages.debug.title")} subtitle={t("settings.pages.debug.subtitle")}>
      <Section title={t(`${KEY}.title`)}>
        <LogLevelRow />
        <ToggleRow settingKey="log_content" title={t(`${KEY}.logContent.label`)} description={t(`${KEY}.logContent.warning`)} />
        <SettingRow title={t(`${KEY}.whatsNewPreview.title`)} description={t(`${KEY}.whatsNewPreview.description`)}>
          <button type="button" class="adv-button" onClick={preview}>
            {t(`${KEY}.whatsNewPreview.button`)}
          </button>
        </SettingRow>
        <SoundThemeRow />
        <SettingRow title={t(`${KEY}.wordCorrectionThreshold.title`)} description={t(`${KEY}.wordCorrectionThreshold.description`)}>
          <Slider
            label={t(`${KEY}.wordCorrectionThreshold.title`)}
            min={0}
            max={1}
            step={0.01}
            value={settings?.word_correction_threshold ?? 0.18}
            format={(value) => value.toFixed(2)}
            disabled={!settings || isUpdating("word_correction_threshold")}
            onChange={(value) => void updateSetting("word_correction_threshold", value)}
          />
        </SettingRow>
        <SettingRow title={t(`${KEY}.pasteDelay.title`)} description={t(`${KEY}.pasteDelay.description`)}>
          <Slider
            label={t(`${KEY}.pasteDelay.title`)}
            min={10}
            max={200}
            step={10}
            value={settings?.paste_delay_ms ?? 60}
            format={(value) => `${value}ms`}
            disabled={!settings || isUpdating("paste_delay_ms")}
            onChange={(value) => void updateSetting("paste_delay_ms", value)}
          />
        </SettingRow>
        <SettingRow title={t(`${KEY}.recordingBuffer.title`)} description={t(`${KEY}.recordingBuffer.description`)}>
          <Slider
            label={t(`${KEY}.recordingBuffer.title`)}
            min={0}
            max={1500}
            step={50}
            value={settings?.extra_recording_buffer_ms ?? 0}
            format={(value) => `${value}ms`}
            disabled={!settings || isUpdating("extra_recording_buffer_ms")}
            onChange={(value) => void updateSetting("extra_recording_buffer_ms", value)}
          />
        </SettingRow>
        <ToggleRow settingKey="always_on_microphone" title={t(`${KEY}.alwaysOnMicrophone.label`)} description={t(`${KEY}.alwaysOnMicrophone.description`)} />
        <ClamshellRow />
        <LiveLogs />
      </Section>
    </PageFrame>
  );

  function preview() {
    try {
      if (previewWhatsNew() === "none") showInfoToast(t(`${KEY}.whatsNewPreview.noNotes`));
    } catch (error) {
      console.warn("Failed to preview release notes:", error);
      showErrorToast(t(`${KEY}.whatsNewPreview.error`));
    }
  }
}

function LogLevelRow() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const options = LOG_LEVELS.map((value) => ({ value, label: t(`${KEY}.logLevel.options.${value}`) }));
  const current = settings?.log_level ?? "info";
  return (
    <SettingRow title={t(`${KEY}.logLevel.title`)} description={t(`${KEY}.logLevel.description`)}>
      <Dropdown
        label={t(`${KEY}.logLevel.title`)}
        options={options}
        selected={current}
        disabled={!settings || isUpdating("log_level")}
        onSelect={(value) => {
          if (value !== current) void updateSetting("log_level", value as AppSettings["log_level"]);
        }}
      />
    </SettingRow>
  );
}

function SoundThemeRow() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const [playing, setPlaying] = useState(false);
  const custom = settingsStore.current.customSounds;
  const options = [
    { value: "marimba", label: t(`${KEY}.soundTheme.options.marimba`) },
    { value: "pop", label: t(`${KEY}.soundTheme.options.pop`) },
    ...(custom.start && custom.stop ? [{ value: "custom", label: t(`${KEY}.soundTheme.options.custom`) }] : []),
  ];
  const play = async () => {
    setPlaying(true);
    try {
      // The stop sound only once the start sound has finished.
      await settingsStore.playTestSound("start");
      await settingsStore.playTestSound("stop");
    } finally {
      setPlaying(false);
    }
  };
  return (
    <SettingRow title={t(`${KEY}.soundTheme.label`)} description={t(`${KEY}.soundTheme.description`)}>
      <span class="dbg-inline">
        <Dropdown
          label={t(`${KEY}.soundTheme.label`)}
          options={options}
          selected={settings?.sound_theme ?? "marimba"}
          disabled={!settings || isUpdating("sound_theme")}
          onSelect={(value) => void updateSetting("sound_theme", value as AppSettings["sound_theme"])}
        />
        <button
          type="button"
          class="icon-button dbg-play"
          aria-label={t(`${KEY}.soundTheme.preview`)}
          title={t(`${KEY}.soundTheme.preview`)}
          disabled={playing}
          onClick={() => void play()}
        >
          <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
            <path d="M4 2.5v11l9-5.5z" fill="currentColor" />
          </svg>
        </button>
      </span>
    </SettingRow>
  );
}

function ClamshellRow() {
  const { t } = useTranslation();
  const { settings, audioDevices, isUpdating, updateSetting, refreshAudioDevices } = useSettings();
  const [laptop, setLaptop] = useState(false);
  useEffect(() => {
    let live = true;
    commands
      .isLaptop()
      .then((reply) => live && setLaptop(reply.status === "ok" && reply.data === true))
      .catch((error: unknown) => console.warn("Failed to ask whether this is a laptop:", error));
    return () => {
      live = false;
    };
  }, []);
  if (!laptop) return null;
  const options = audioDevices.map((device) => ({ value: device.name, label: device.name }));
  return (
    <SettingRow title={t(`${KEY}.clamshellMicrophone.title`)} description={t(`${KEY}.clamshellMicrophone.description`)}>
      <span class="dbg-inline">
        <Dropdown
          label={t(`${KEY}.clamshellMicrophone.title`)}
          options={options}
          selected={settings?.clamshell_microphone ?? "Default"}
          disabled={!settings || isUpdating("clamshell_microphone")}
          onRefresh={() => void refreshAudioDevices()}
          onSelect={(value) => void updateSetting("clamshell_microphone", value)}
        />
        <ResetButton onClick={() => void updateSetting("clamshell_microphone", "Default")} disabled={isUpdating("clamshell_microphone")} />
      </span>
    </SettingRow>
  );
}

function LiveLogs() {
  const { t } = useTranslation();
  const [shown, setShown] = useState<LogEntry[]>([]);
  const [paused, setPaused] = useState(false);
  const [copied, setCopied] = useState(false);
  const pending = useRef<LogEntry[]>([]);
  const sequence = useRef(0);
  const follow = useRef(true);
  const view = useRef<HTMLDivElement>(null);
  const pausedNow = useRef(paused);
  pausedNow.current = paused;

  useEffect(() => {
    const listening = listen<"log://log", { level: number; message: string }>("log://log", (event) => {
      const payload = event.payload;
      if (!payload || typeof payload.message !== "string") return;
      const entry = { seq: sequence.current++, level: Number(payload.level), time: clockTime(new Date()), message: payload.message };
      pending.current = appendCapped(pending.current, [entry]);
    });
    listening.catch((error: unknown) => console.warn("Failed to listen for logs:", error));
    const flush = setInterval(() => {
      if (pausedNow.current || pending.current.length === 0) return;
      const moved = pending.current;
      pending.current = [];
      setShown((list) => appendCapped(list, moved));
    }, FLUSH_EVERY_MS);
    return () => {
      clearInterval(flush);
      void listening.then((stop) => stop(), () => {});
    };
  }, []);

  useLayoutEffect(() => {
    const element = view.current;
    if (element && follow.current) element.scrollTop = element.scrollHeight;
  }, [shown]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(copyText(shown));
      setCopied(true);
    } catch (error) {
      console.warn("Failed to copy logs:", error);
    }
  };

  const key = `${KEY}.liveLogs`;
  return (
    <SettingRow title={t(`${key}.title`)} description={t(`${key}.description`)} layout="stacked">
      <div class="dbg-logs" data-live-logs data-capacity={MAX_LOG_ENTRIES}>
        <div class="dbg-logs-head">
          <span class={`dbg-logs-dot${paused ? "" : " dbg-logs-dot-live"}`} aria-hidden="true" />
          <span>{paused ? t(`${key}.paused`) : t(`${key}.live`)}</span>
          <span aria-hidden="true">·</span>
          <span data-log-count>{t(`${key}.lineCount`, { count: shown.length })}</span>
          <span class="dbg-logs-buttons">
            <button type="button" class="adv-button" onClick={() => setPaused(!paused)}>
              {paused ? t(`${key}.resume`) : t(`${key}.pause`)}
            </button>
            <button type="button" class="adv-button" disabled={shown.length === 0} onClick={() => void copy()}>
              {copied ? t(`${key}.copied`) : t("common.copy")}
            </button>
            <button
              type="button"
              class="adv-button"
              disabled={shown.length === 0}
              onClick={() => {
                pending.current = [];
                setShown([]);
                follow.current = true;
              }}
            >
              {t("common.clear")}
            </button>
          </span>
        </div>
        <div
          class="dbg-logs-view"
          ref={view}
          onScroll={(event) => {
            const element = event.currentTarget;
            follow.current = atBottom(element.scrollTop, element.clientHeight, element.scrollHeight);
          }}
        >
          {shown.length === 0 ? (
            <p class="dbg-logs-empty">{t(`${key}.empty`)}</p>
          ) : (
            shown.map((entry) => (
              <div key={entry.seq} class="dbg-log">
                <span class="dbg-log-time">{entry.time}</span> <span class={`dbg-log-tag dbg-log-${levelTag(entry.level).toLowerCase()}`}>{levelTag(entry.level)}</span>{" "}
                <span class="dbg-log-message">{entry.message}</span>
              </div>
            ))
          )}
        </div>
      </div>
    </SettingRow>
  );
}
