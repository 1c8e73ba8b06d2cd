// The everyday settings: the dictation hotkey and how it records, the
// microphone with a level test, punctuation, what happens while dictating,
// and the less-used options below.
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type DictationPunctuation, type LiveTypingMode, type OverlayPosition, type OverlayStyle } from "../../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../../shared/ipc/core";
import { Dropdown, LinkButton, PageFrame, ResetButton, Section, SegmentedControl, SettingRow, Slider, Switch, ToggleRow } from "../../controls";
import { useSettings } from "../../settings/useSettings";
import { useNavigation } from "../../shell/navigation";
import { ShortcutEditor } from "../../shortcuts/ShortcutEditor";
import { isHeard, litBars, meterLabelKey, METER_BARS, nextLevel, testErrorOf, type TestError, type TestPhase } from "./dictationRules";
import { ModelSettingsRows } from "./ModelSettingsRows";
import "./dictation.css";

/** The device name as the store holds it: the program's "default" is the page's "Default". */
const shownDevice = (name: string | null | undefined) => (!name || name === "default" ? "Default" : name);

export function DictationPage() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const hold = settings?.push_to_talk === true;
  return (
    <PageFrame
      title={t("settings.dictationPage.title")}
      subtitle={t("settings.dictationPage.subtitle")}
      action={
        <span class="dictation-saved">
          <span aria-hidden="true">✓</span> {t("settings.dictationPage.saved")}
        </span>
      }
    >
      <div class="dictation-columns">
        <ShortcutPanel />
        <div class="dictation-side">
          <MicrophoneSection />
          <hr class="dictation-rule" />
          <PunctuationSection />
        </div>
      </div>
      <WhileDictatingSection />
      <Section title={t("settings.dictationPage.more.title")} description={t("settings.dictationPage.more.description")}>
        {!hold && <ShortcutEditor bindingId="cancel" />}
        <ToggleRow settingKey="mute_while_recording" title={t("settings.debug.muteWhileRecording.label")} description={t("settings.debug.muteWhileRecording.description")} />
        <OutputRows />
        <ModelSettingsRows />
      </Section>
    </PageFrame>
  );
}

function ShortcutPanel() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const mode = settings?.push_to_talk ? "hold" : "toggle";
  return (
    <section class="shortcut-hero" aria-labelledby="dictation-shortcut-title">
      <h2 id="dictation-shortcut-title" class="shortcut-hero-title">
        {t("settings.dictationPage.shortcut.title")}
      </h2>
      <p class="shortcut-hero-lines">
        {t(`settings.dictationPage.shortcut.${mode}.line1`)}
        <br />
        {t(`settings.dictationPage.shortcut.${mode}.line2`)}
      </p>
      <ShortcutEditor bindingId="transcribe" variant="panel" />
      <hr class="shortcut-hero-rule" />
      <div class="shortcut-hero-mode">
        <span class="shortcut-hero-label">{t("settings.dictationPage.shortcut.mode.label")}</span>
        <SegmentedControl
          label={t("settings.dictationPage.shortcut.mode.label")}
          value={mode}
          disabled={!settings || isUpdating("push_to_talk")}
          options={[
            { value: "toggle", label: t("settings.dictationPage.shortcut.mode.toggle") },
            { value: "hold", label: t("settings.dictationPage.shortcut.mode.hold") },
          ]}
          onChange={(value) => void updateSetting("push_to_talk", value === "hold")}
        />
      </div>
    </section>
  );
}

function MicrophoneSection() {
  const { t } = useTranslation();
  const { settings, loading, audioDevices, isUpdating, updateSetting, refreshAudioDevices } = useSettings();
  const [phase, setPhase] = useState<TestPhase>("idle");
  const [level, setLevel] = useState(0);
  const [heard, setHeard] = useState(false);
  const [error, setError] = useState<TestError | null>(null);
  // Samples and the end arrive through listeners registered once.
  const listening = useRef(false);
  listening.current = phase === "listening";

  useEffect(() => {
    const registrations: Promise<UnlistenFn>[] = [
      listen<"mic-test-level", unknown>("mic-test-level", (event) => {
        if (!listening.current) return;
        setLevel((current) => nextLevel(current, event.payload));
        if (isHeard(event.payload)) setHeard(true);
      }),
      listen("mic-test-ended", () => {
        setLevel(0);
        setPhase((now) => (now === "listening" ? "done" : now));
      }),
    ];
    for (const registration of registrations) registration.catch((failure: unknown) => console.warn("Failed to listen:", failure));
    return () => {
      for (const registration of registrations) void registration.then((stop) => stop(), () => {});
      if (listening.current) void commands.stopMicrophoneTest().catch(() => {});
    };
  }, []);

  const start = async () => {
    setHeard(false);
    setLevel(0);
    setError(null);
    setPhase("listening");
    try {
      const reply = await commands.startMicrophoneTest();
      if (reply.status === "error") throw reply.error;
    } catch (failure) {
      setError(testErrorOf(failure));
      setPhase("error");
    }
  };

  const stop = async () => {
    await commands.stopMicrophoneTest().catch(() => {});
    setLevel(0);
    setPhase((now) => (now === "listening" ? "done" : now));
  };

  const options = audioDevices.map((device) => ({
    value: device.name,
    label: device.name === "Default" ? t("settings.dictationPage.mic.systemDefault") : device.name,
  }));
  const empty = options.length === 0;
  const lit = litBars(level);

  return (
    <section class="dictation-mic" aria-labelledby="dictation-mic-title">
      <h2 id="dictation-mic-title" class="dictation-heading">
        {t("settings.dictationPage.mic.title")}
      </h2>
      <label class="dictation-label">{t("settings.dictationPage.mic.device")}</label>
      <Dropdown
        label={t("settings.dictationPage.mic.device")}
        options={options}
        selected={shownDevice(settings?.selected_microphone)}
        placeholder={t(loading || empty ? "settings.sound.microphone.loading" : "settings.sound.microphone.placeholder")}
        disabled={isUpdating("selected_microphone") || loading || empty}
        onRefresh={() => void refreshAudioDevices()}
        onSelect={(value) => {
          if (phase === "listening") void stop();
          void updateSetting("selected_microphone", value);
        }}
      />
      <div class="mic-meter-row">
        <div
          class={`mic-meter${phase === "listening" ? "" : " mic-meter-dimmed"}`}
          role="meter"
          aria-label={t("settings.dictationPage.mic.meterLabel")}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(level * 100)}
        >
          {Array.from({ length: METER_BARS }, (_, index) => (
            <span key={index} class={`mic-meter-bar${index < lit ? " mic-meter-bar-lit" : ""}`} />
          ))}
        </div>
        <span class={`mic-meter-label mic-meter-label-${phase}`} data-phase={phase}>
          {t(meterLabelKey(phase, heard, error))}
        </span>
      </div>
      <div class="mic-test">
        <LinkButton onClick={() => void (phase === "listening" ? stop() : start())}>
          {t(phase === "listening" ? "settings.dictationPage.mic.stop" : "settings.dictationPage.mic.test")}
        </LinkButton>
        {phase === "listening" && <span class="mic-test-hint">{t("settings.dictationPage.mic.testHint")}</span>}
      </div>
    </section>
  );
}

function PunctuationSection() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const mode = settings?.punctuation_mode === "spoken" ? "spoken" : "auto";
  return (
    <section class="dictation-punctuation" aria-labelledby="dictation-punctuation-title">
      <h2 id="dictation-punctuation-title" class="dictation-heading">
        {t("settings.dictationPage.punctuation.title")}
      </h2>
      <SegmentedControl
        label={t("settings.dictationPage.punctuation.title")}
        value={mode}
        disabled={!settings || isUpdating("punctuation_mode")}
        options={[
          { value: "auto", label: t("settings.punctuation.options.auto") },
          { value: "spoken", label: t("settings.punctuation.options.spoken") },
        ]}
        onChange={(value) => void updateSetting("punctuation_mode", value as DictationPunctuation)}
      />
      <p class="dictation-help">{t(`settings.dictationPage.punctuation.${mode}Help`)}</p>
      {mode === "auto" ? (
        <LayoutCommandsRow />
      ) : (
        <div class="spoken-commands">
          <div class="spoken-commands-title">{t("settings.punctuation.help.title")}</div>
          <p>{t("settings.punctuation.help.commands")}</p>
          <p>{t("settings.punctuation.help.words")}</p>
        </div>
      )}
    </section>
  );
}

/** The layout-commands switch, on while the record lacks the key. */
function LayoutCommandsRow() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const titleId = useId();
  return (
    <SettingRow title={t("settings.punctuation.layoutCommands.label")} description={t("settings.dictationPage.punctuation.layoutHelp")} titleId={titleId}>
      <Switch
        checked={settings?.voice_layout_commands ?? true}
        busy={isUpdating("voice_layout_commands")}
        disabled={!settings}
        labelledBy={titleId}
        onChange={(checked) => void updateSetting("voice_layout_commands", checked)}
      />
    </SettingRow>
  );
}

function WhileDictatingSection() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const { enterCompact } = useNavigation();
  const style = settings?.overlay_style ?? "live";
  const choice = (key: string, values: string[]) => values.map((value) => ({ value, label: t(`${key}.${value}`) }));
  return (
    <Section title={t("settings.dictationPage.whileDictating.title")}>
      <SettingRow title={t("settings.dictationPage.whileDictating.liveTyping.title")} description={t("settings.dictationPage.whileDictating.liveTyping.description")}>
        <Dropdown
          label={t("settings.dictationPage.whileDictating.liveTyping.title")}
          options={choice("settings.advanced.liveTyping.options", ["smooth", "compatible", "off"])}
          selected={settings ? (settings.live_typing ?? "smooth") : null}
          disabled={!settings || isUpdating("live_typing")}
          onSelect={(value) => void updateSetting("live_typing", value as LiveTypingMode)}
        />
      </SettingRow>
      <ToggleRow settingKey="audio_feedback" title={t("settings.dictationPage.whileDictating.sounds.title")} description={t("settings.dictationPage.whileDictating.sounds.description")} />
      <SettingRow title={t("settings.dictationPage.whileDictating.floating.title")} description={t("settings.dictationPage.whileDictating.floating.description")}>
        <LinkButton onClick={enterCompact}>{t("settings.dictationPage.whileDictating.floating.preview")}</LinkButton>
      </SettingRow>
      <SettingRow title={t("settings.advanced.overlay.style.title")} description={t("settings.advanced.overlay.style.description")}>
        <Dropdown
          label={t("settings.advanced.overlay.style.title")}
          options={choice("settings.advanced.overlay.style.options", ["none", "minimal", "live"])}
          selected={settings ? style : null}
          disabled={!settings || isUpdating("overlay_style")}
          onSelect={(value) => void updateSetting("overlay_style", value as OverlayStyle)}
        />
      </SettingRow>
      {style !== "none" && (
        <SettingRow title={t("settings.advanced.overlay.position.title")} description={t("settings.advanced.overlay.position.description")}>
          <Dropdown
            label={t("settings.advanced.overlay.position.title")}
            options={choice("settings.advanced.overlay.position.options", ["bottom", "top"])}
            selected={settings ? (settings.overlay_position === "top" ? "top" : "bottom") : null}
            disabled={!settings || isUpdating("overlay_position")}
            onSelect={(value) => void updateSetting("overlay_position", value as OverlayPosition)}
          />
        </SettingRow>
      )}
    </Section>
  );
}

function OutputRows() {
  const { t } = useTranslation();
  const { settings, loading, outputDevices, audioFeedbackEnabled, isUpdating, updateSetting, resetSetting, refreshOutputDevices } = useSettings();
  const off = !audioFeedbackEnabled;
  const empty = outputDevices.length === 0;
  const volume = settings?.audio_feedback_volume ?? 0.5;
  return (
    <>
      <SettingRow title={t("settings.sound.outputDevice.title")} description={t("settings.sound.outputDevice.description")} disabled={off}>
        <div class="dictation-row-control">
          <Dropdown
            label={t("settings.sound.outputDevice.title")}
            options={outputDevices.map((device) => ({ value: device.name, label: device.name }))}
            selected={shownDevice(settings?.selected_output_device)}
            placeholder={t(loading || empty ? "settings.sound.outputDevice.loading" : "settings.sound.outputDevice.placeholder")}
            disabled={off || loading || empty || isUpdating("selected_output_device")}
            onRefresh={() => void refreshOutputDevices()}
            onSelect={(value) => void updateSetting("selected_output_device", value)}
          />
          <ResetButton onClick={() => void resetSetting("selected_output_device")} disabled={off || isUpdating("selected_output_device")} />
        </div>
      </SettingRow>
      <SettingRow title={t("settings.sound.volume.title")} description={t("settings.sound.volume.description")} disabled={off}>
        <Slider
          label={t("settings.sound.volume.title")}
          value={volume}
          min={0}
          max={1}
          disabled={off}
          format={(value) => `${Math.round(value * 100)}%`}
          onChange={(value) => void updateSetting("audio_feedback_volume", value)}
        />
      </SettingRow>
    </>
  );
}

