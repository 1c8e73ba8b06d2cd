// Start-up behaviour, pasting, transcription aids, history storage and,
// behind a switch, experimental options.
import { useEffect, useId, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type AppSettings, type ModelUnloadTimeout } from "../../../shared/ipc/commands";
import { Dropdown, PageFrame, Section, SegmentedControl, SettingRow, Slider, Switch, TextInput, ToggleRow } from "../../controls";
import { settingsStore, useSettings } from "../../settings/useSettings";
import { useEdition } from "../../shell/edition";
import { showErrorToast, showWarningToast } from "../../shell/toasts";
import {
  addDisabled,
  autoSubmitShown,
  autoSubmitWrites,
  checkCustomWord,
  historyLimitOf,
  ortOptions,
  retentionCount,
  showOrtRow,
  shownTranscribeValue,
  transcribeOptions,
  transcribeWrites,
  unloadValues,
  type GpuDevice,
  type Option,
} from "./advancedRules";
import { SpeechModelSection } from "../../models/SpeechModelSection";
import "./advanced.css";

const PREFIX = "settings.advanced";

export function AdvancedPage() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  return (
    <PageFrame title={t("settings.pages.advanced.title")} subtitle={t("settings.pages.advanced.subtitle")}>
      <Section title={t(`${PREFIX}.groups.app`)}>
        <ToggleRow settingKey="start_hidden" title={t(`${PREFIX}.startHidden.label`)} description={t(`${PREFIX}.startHidden.description`)} />
        <ToggleRow settingKey="autostart_enabled" title={t(`${PREFIX}.autostart.label`)} description={t(`${PREFIX}.autostart.description`)} />
        <ToggleRow settingKey="show_tray_icon" title={t(`${PREFIX}.showTrayIcon.label`)} description={t(`${PREFIX}.showTrayIcon.description`)} />
        <UnloadRow />
        <ToggleRow
          settingKey="experimental_enabled"
          title={t(`${PREFIX}.experimentalToggle.label`)}
          description={t(`${PREFIX}.experimentalToggle.description`)}
        />
      </Section>
      <SpeechModelSection />
      <Section title={t(`${PREFIX}.groups.output`)}>
        <PasteMethodRow />
        <ClipboardRow />
        <AutoSubmitRow />
        <StreamLatencyRow />
      </Section>
      <Section title={t(`${PREFIX}.groups.transcription`)}>
        <ToggleRow
          settingKey="vad_enabled"
          title={t(`${PREFIX}.voiceActivityDetection.title`)}
          description={t(`${PREFIX}.voiceActivityDetection.description`)}
        />
        <CustomWords />
        <ToggleRow
          settingKey="append_trailing_space"
          title={t("settings.debug.appendTrailingSpace.label")}
          description={t("settings.debug.appendTrailingSpace.description")}
        />
      </Section>
      <Section title={t(`${PREFIX}.groups.history`)}>
        <HistoryLimitRow />
        <RetentionRow />
        <UsageCounts />
      </Section>
      {settings?.experimental_enabled === true && <ExperimentalSection />}
    </PageFrame>
  );
}

function UnloadRow() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const options = unloadValues(settings?.debug_mode === true).map((value) => ({ value, label: t(`${PREFIX}.modelUnload.options.${value}`) }));
  const choose = async (value: string) => {
    try {
      const reply = await commands.setModelUnloadTimeout(value as ModelUnloadTimeout);
      if (reply.status === "error") {
        console.warn("Failed to update model unload timeout:", reply.error);
        return;
      }
    } catch (error) {
      console.warn("Failed to update model unload timeout:", error);
      return;
    }
    // The command stored it; the page's copy follows.
    await settingsStore.refreshSettings();
  };
  return (
    <SettingRow title={t(`${PREFIX}.modelUnload.title`)} description={t(`${PREFIX}.modelUnload.description`)}>
      <Dropdown
        label={t(`${PREFIX}.modelUnload.title`)}
        options={options}
        selected={settings?.model_unload_timeout ?? "never"}
        disabled={!settings}
        onSelect={(value) => void choose(value)}
      />
    </SettingRow>
  );
}

/** A row whose dropdown stores one text setting. */
function ChoiceRow<K extends keyof AppSettings>({
  settingKey,
  title,
  description,
  options,
  fallback,
  placeholder,
}: {
  settingKey: K;
  title: string;
  description: string;
  options: Option[];
  fallback: string;
  placeholder?: string;
}) {
  const { settings, isUpdating, updateSetting } = useSettings();
  return (
    <SettingRow title={title} description={description}>
      <Dropdown
        label={title}
        options={options}
        selected={(settings?.[settingKey] as string | undefined) ?? fallback}
        placeholder={placeholder}
        disabled={!settings || isUpdating(settingKey)}
        onSelect={(value) => void updateSetting(settingKey, value as AppSettings[K])}
      />
    </SettingRow>
  );
}

function PasteMethodRow() {
  const { t } = useTranslation();
  const key = `${PREFIX}.pasteMethod`;
  const options = [
    { value: "ctrl_v", label: t(`${key}.options.clipboard`, { modifier: "Ctrl" }) },
    { value: "direct", label: t(`${key}.options.direct`) },
    { value: "none", label: t(`${key}.options.none`) },
    { value: "ctrl_shift_v", label: t(`${key}.options.clipboardCtrlShiftV`) },
    { value: "shift_insert", label: t(`${key}.options.clipboardShiftInsert`) },
  ];
  return <ChoiceRow settingKey="paste_method" title={t(`${key}.title`)} description={t(`${key}.description`)} options={options} fallback="ctrl_v" />;
}

function ClipboardRow() {
  const { t } = useTranslation();
  const key = `${PREFIX}.clipboardHandling`;
  const options = [
    { value: "dont_modify", label: t(`${key}.options.dontModify`) },
    { value: "copy_to_clipboard", label: t(`${key}.options.copyToClipboard`) },
  ];
  return (
    <ChoiceRow settingKey="clipboard_handling" title={t(`${key}.title`)} description={t(`${key}.description`)} options={options} fallback="dont_modify" />
  );
}

function AutoSubmitRow() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const key = `${PREFIX}.autoSubmit`;
  const options = [
    { value: "off", label: t(`${key}.options.off`) },
    { value: "enter", label: t(`${key}.options.enter`) },
    { value: "ctrl_enter", label: t(`${key}.options.ctrlEnter`) },
    { value: "cmd_enter", label: t(`${key}.options.superEnter`) },
  ];
  const choose = async (choice: string) => {
    for (const [setting, value] of autoSubmitWrites(choice, settings?.auto_submit)) {
      if (setting === "auto_submit") await updateSetting("auto_submit", value);
      else await updateSetting("auto_submit_key", value as AppSettings["auto_submit_key"]);
    }
  };
  return (
    <SettingRow title={t(`${key}.title`)} description={t(`${key}.description`)}>
      <Dropdown
        label={t(`${key}.title`)}
        options={options}
        selected={autoSubmitShown(settings?.auto_submit, settings?.auto_submit_key)}
        disabled={!settings || isUpdating("auto_submit") || isUpdating("auto_submit_key")}
        onSelect={(choice) => void choose(choice)}
      />
    </SettingRow>
  );
}

function StreamLatencyRow() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const key = `${PREFIX}.streamLatency`;
  const options = (["fast", "balanced", "accurate"] as const).map((value) => ({ value, label: t(`${key}.options.${value}`) }));
  return (
    <SettingRow title={t(`${key}.title`)} description={t(`${key}.description`)}>
      <SegmentedControl
        label={t(`${key}.title`)}
        options={options}
        value={settings?.stream_latency ?? "balanced"}
        disabled={!settings || isUpdating("stream_latency")}
        onChange={(value) => void updateSetting("stream_latency", value as AppSettings["stream_latency"])}
      />
    </SettingRow>
  );
}

function CustomWords() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const [entry, setEntry] = useState("");
  const key = `${PREFIX}.customWords`;
  const words = settings?.custom_words ?? [];
  const busy = isUpdating("custom_words");

  const add = () => {
    const checked = checkCustomWord(entry, words);
    if ("refused" in checked) {
      if (checked.refused === "duplicate") showErrorToast(t(`${key}.duplicate`, { word: checked.word }));
      return;
    }
    void updateSetting("custom_words", [...words, checked.word]);
    setEntry("");
  };

  return (
    <SettingRow title={t(`${key}.title`)} description={t(`${key}.description`)} layout="stacked">
      <div class="adv-words">
        <div
          class="adv-words-entry"
          onKeyDown={(event) => {
            // Enter adds even while the button waits: it trims the blanks around a word.
            if (event.key !== "Enter" || !(event.target instanceof HTMLInputElement)) return;
            event.preventDefault();
            add();
          }}
        >
          <TextInput size="compact" value={entry} onInput={setEntry} placeholder={t(`${key}.placeholder`)} label={t(`${key}.title`)} />
          <button type="button" class="adv-button" disabled={addDisabled(entry, busy)} onClick={add}>
            {t(`${key}.add`)}
          </button>
        </div>
        {words.length > 0 && (
          <ul class="adv-chips">
            {words.map((word) => (
              <li key={word}>
                <button
                  type="button"
                  class="adv-chip"
                  aria-label={t(`${key}.remove`, { word })}
                  title={t(`${key}.remove`, { word })}
                  disabled={busy}
                  onClick={() => void updateSetting("custom_words", words.filter((other) => other !== word))}
                >
                  <bdi>{word}</bdi>
                  <span aria-hidden="true"> ×</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </SettingRow>
  );
}

function HistoryLimitRow() {
  const { t } = useTranslation();
  const { settings, updateSetting } = useSettings();
  const id = useId();
  const key = "settings.debug.historyLimit";
  return (
    <SettingRow title={t(`${key}.title`)} description={t(`${key}.description`)} titleId={id}>
      <span class="adv-number">
        <input
          type="number"
          class="text-input text-input-compact adv-number-input"
          min={0}
          max={1000}
          value={settings?.history_limit ?? 5}
          aria-labelledby={id}
          disabled={!settings}
          onInput={(event) => {
            const limit = historyLimitOf(event.currentTarget.value);
            if (limit !== null) void updateSetting("history_limit", limit);
          }}
        />
        <span>{t(`${key}.entries`)}</span>
      </span>
    </SettingRow>
  );
}

function RetentionRow() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const key = "settings.debug.recordingRetention";
  const options = [
    { value: "never", label: t(`${key}.never`) },
    { value: "preserve_limit", label: t(`${key}.preserveLimit`, { count: retentionCount(settings?.history_limit) }) },
    { value: "days3", label: t(`${key}.days3`) },
    { value: "weeks2", label: t(`${key}.weeks2`) },
    { value: "months3", label: t(`${key}.months3`) },
  ];
  return (
    <ChoiceRow
      settingKey="recording_retention_period"
      title={t(`${key}.title`)}
      description={t(`${key}.description`)}
      options={options}
      fallback="never"
      placeholder={t(`${key}.placeholder`)}
    />
  );
}

function UsageCounts() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const [clearing, setClearing] = useState(false);
  const [cleared, setCleared] = useState(false);
  const id = useId();
  const key = "settings.debug.usageCounts";
  const enabled = settings?.usage_counts_enabled ?? true;
  const clear = async () => {
    setClearing(true);
    try {
      const reply = await commands.resetUsageStats();
      if (reply.status === "error") throw reply.error;
      setCleared(true);
    } catch (error) {
      console.warn("Clear usage counts failed", error);
    } finally {
      setClearing(false);
    }
  };
  return (
    <>
      <SettingRow title={t(`${key}.label`)} description={t(`${key}.description`)} titleId={id}>
        <Switch
          labelledBy={id}
          checked={enabled}
          busy={isUpdating("usage_counts_enabled")}
          disabled={!settings}
          onChange={(checked) => {
            setCleared(false);
            void updateSetting("usage_counts_enabled", checked);
          }}
        />
      </SettingRow>
      {!enabled && (
        <SettingRow title={t(`${key}.clearTitle`)} description={t(`${key}.clearDescription`)}>
          {cleared ? (
            <span class="adv-status" role="status">
              {t(`${key}.cleared`)}
            </span>
          ) : (
            <button type="button" class="adv-button" disabled={clearing} onClick={() => void clear()}>
              {t(`${key}.clear`)}
            </button>
          )}
        </SettingRow>
      )}
    </>
  );
}

function ExperimentalSection() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const edition = useEdition();
  const liveTypingOff = settings?.live_typing === "off";
  return (
    <Section title={t(`${PREFIX}.groups.experimental`)}>
      {edition.features.cloudPostProcess && (
        <ToggleRow
          settingKey="post_process_enabled"
          title={t("settings.debug.postProcessingToggle.label")}
          description={t("settings.debug.postProcessingToggle.description")}
        />
      )}
      <KeyboardImplementationRow />
      <AccelerationRows />
      <ToggleRow settingKey="lazy_stream_close" title={t(`${PREFIX}.lazyStreamClose.label`)} description={t(`${PREFIX}.lazyStreamClose.description`)} />
      <SettingRow title={t(`${PREFIX}.fieldStreamThrottle.title`)} description={t(`${PREFIX}.fieldStreamThrottle.description`)}>
        <Slider
          label={t(`${PREFIX}.fieldStreamThrottle.title`)}
          min={0}
          max={400}
          step={10}
          value={settings?.field_stream_throttle_ms ?? 100}
          format={(value) => `${Math.round(value)} ms`}
          disabled={!settings || liveTypingOff || isUpdating("field_stream_throttle_ms")}
          onChange={(value) => void updateSetting("field_stream_throttle_ms", Math.round(value))}
        />
      </SettingRow>
      <SettingRow title={t(`${PREFIX}.fieldStreamCharDelay.title`)} description={t(`${PREFIX}.fieldStreamCharDelay.description`)}>
        <Slider
          label={t(`${PREFIX}.fieldStreamCharDelay.title`)}
          min={0}
          max={40}
          step={1}
          value={settings?.field_stream_char_delay_ms ?? 8}
          format={(value) => `${Math.round(value)} ms`}
          disabled={!settings || liveTypingOff || isUpdating("field_stream_char_delay_ms")}
          onChange={(value) => void updateSetting("field_stream_char_delay_ms", Math.round(value))}
        />
      </SettingRow>
    </Section>
  );
}

function KeyboardImplementationRow() {
  const { t } = useTranslation();
  const { settings, refreshSettings } = useSettings();
  const [busy, setBusy] = useState(false);
  const key = "settings.debug.keyboardImplementation";
  const options = [
    { value: "shell", label: t(`${key}.options.shell`) },
    { value: "brisko_keys", label: t(`${key}.options.briskoKeys`) },
  ];
  const current = settings?.keyboard_implementation ?? "shell";
  const choose = async (implementation: string) => {
    if (implementation === current) return;
    setBusy(true);
    try {
      const reply = await commands.changeKeyboardImplementationSetting(implementation);
      if (reply.status === "error") {
        console.warn("Failed to change the keyboard implementation:", reply.error);
        showErrorToast(reply.error);
        // A switch can be stored while a later step failed: show what is stored.
        await refreshSettings();
        return;
      }
      if (reply.data.reset_bindings.length > 0) showWarningToast(t(`${key}.bindingsReset`));
      await refreshSettings();
    } catch (error) {
      console.warn("Failed to change the keyboard implementation:", error);
      showErrorToast(String(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingRow title={t(`${key}.title`)} description={t(`${key}.description`)}>
      <Dropdown label={t(`${key}.title`)} options={options} selected={current} disabled={!settings || busy} onSelect={(value) => void choose(value)} />
    </SettingRow>
  );
}

function AccelerationRows() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const [devices, setDevices] = useState<GpuDevice[] | null>(null);
  const [ort, setOrt] = useState<string[] | null>(null);
  const key = `${PREFIX}.acceleration`;

  useEffect(() => {
    let live = true;
    commands
      .getAvailableAccelerators()
      .then((available) => {
        if (!live) return;
        setDevices(available.gpu_devices);
        setOrt(available.ort);
      })
      .catch((error: unknown) => console.warn("Failed to read the accelerators:", error));
    return () => {
      live = false;
    };
  }, []);

  const transcribe = devices ? transcribeOptions(devices, t(`${key}.gpuDevice.auto`)) : [];
  const onnx = ort ? ortOptions(ort) : [];
  const busy = isUpdating("transcribe_accelerator") || isUpdating("transcribe_gpu_device");
  const chooseTranscribe = async (value: string) => {
    const { accelerator, device } = transcribeWrites(value);
    await updateSetting("transcribe_accelerator", accelerator);
    await updateSetting("transcribe_gpu_device", device);
  };
  return (
    <>
      <SettingRow title={t(`${key}.transcribe.title`)} description={t(`${key}.transcribe.description`)}>
        <Dropdown
          label={t(`${key}.transcribe.title`)}
          options={transcribe}
          selected={shownTranscribeValue(settings?.transcribe_accelerator, settings?.transcribe_gpu_device)}
          disabled={!settings || busy}
          onSelect={(value) => void chooseTranscribe(value)}
        />
      </SettingRow>
      {showOrtRow(onnx) && (
        <ChoiceRow
          settingKey="ort_accelerator"
          title={t(`${key}.ort.title`)}
          description={t(`${key}.ort.description`)}
          options={onnx}
          fallback="auto"
        />
      )}
    </>
  );
}
