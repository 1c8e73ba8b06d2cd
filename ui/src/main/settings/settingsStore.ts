// The main window's one copy of the settings record. Every settings page reads
// it and changes it through this store: a change shows at once and is put
// back when the program refuses it; a key is marked busy while its change is
// on the way, so its control can wait. The store also keeps what several
// pages share: the device lists, whether custom sounds exist and the models
// offered per post-processing provider.
import type { AppSettings, AudioDevice, CommandResult, Commands, CustomSounds } from "../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../shared/ipc/core";

export type SettingKey = keyof AppSettings;

export type SettingsState = {
  settings: AppSettings | null;
  defaults: AppSettings | null;
  loading: boolean;
  updating: Readonly<Record<string, boolean>>;
  audioDevices: AudioDevice[];
  outputDevices: AudioDevice[];
  customSounds: CustomSounds;
  postProcessModelOptions: Readonly<Record<string, string[]>>;
};

export const DEFAULT_DEVICE: AudioDevice = { index: "default", name: "Default", is_default: true };

/** How the program stores one key: the command, given the value as the page holds it. */
type Store<K extends SettingKey> = (commands: Commands, value: AppSettings[K]) => Promise<unknown>;
type StoreTable = { [K in SettingKey]?: Store<K> };

/** The device name the program expects: "default" stands for the system's choice. */
const deviceName = (name: string | null): string => (name === null || name === "Default" ? "default" : name);

const STORES: StoreTable = {
  audio_feedback: (c, v) => c.changeAudioFeedbackSetting(v),
  audio_feedback_volume: (c, v) => c.changeAudioFeedbackVolumeSetting(v),
  sound_theme: (c, v) => c.changeSoundThemeSetting(v),
  start_hidden: (c, v) => c.changeStartHiddenSetting(v),
  show_whats_new_on_update: (c, v) => c.changeShowWhatsNewOnUpdateSetting(v),
  whats_new_last_seen_version: (c, v) => c.changeWhatsNewLastSeenVersionSetting(v),
  translate_to_english: (c, v) => c.changeTranslateToEnglishSetting(v),
  selected_language: (c, v) => c.changeSelectedLanguageSetting(v),
  overlay_position: (c, v) => c.changeOverlayPositionSetting(v),
  debug_mode: (c, v) => c.changeDebugModeSetting(v),
  word_correction_threshold: (c, v) => c.changeWordCorrectionThresholdSetting(v),
  paste_delay_ms: (c, v) => c.changePasteDelayMsSetting(v),
  paste_method: (c, v) => c.changePasteMethodSetting(v),
  typing_tool: (c, v) => c.changeTypingToolSetting(v),
  external_script_path: (c, v) => c.changeExternalScriptPathSetting(v),
  clipboard_handling: (c, v) => c.changeClipboardHandlingSetting(v),
  auto_submit: (c, v) => c.changeAutoSubmitSetting(v),
  auto_submit_key: (c, v) => c.changeAutoSubmitKeySetting(v),
  post_process_enabled: (c, v) => c.changePostProcessEnabledSetting(v),
  mute_while_recording: (c, v) => c.changeMuteWhileRecordingSetting(v),
  append_trailing_space: (c, v) => c.changeAppendTrailingSpaceSetting(v),
  log_content: (c, v) => c.changeLogContentSetting(v),
  app_language: (c, v) => c.changeAppLanguageSetting(v),
  experimental_enabled: (c, v) => c.changeExperimentalEnabledSetting(v),
  lazy_stream_close: (c, v) => c.changeLazyStreamCloseSetting(v),
  overlay_style: (c, v) => c.changeOverlayStyleSetting(v),
  vad_enabled: (c, v) => c.changeVadEnabledSetting(v),
  show_tray_icon: (c, v) => c.changeShowTrayIconSetting(v),
  transcribe_accelerator: (c, v) => c.changeTranscribeAcceleratorSetting(v),
  ort_accelerator: (c, v) => c.changeOrtAcceleratorSetting(v),
  selection_review_enabled: (c, v) => c.changeSelectionReviewEnabledSetting(v),
  typed_expander_sound: (c, v) => c.changeTypedExpanderSoundSetting(v),
  field_auto_jump: (c, v) => c.changeFieldAutoJumpSetting(v),
  live_typing: (c, v) => c.changeLiveTypingSetting(v),
  stream_latency: (c, v) => c.changeStreamLatencySetting(v),
  punctuation_mode: (c, v) => c.changePunctuationModeSetting(v),
  voice_layout_commands: (c, v) => c.changeVoiceLayoutCommandsSetting(v),
  always_on_microphone: (c, v) => c.updateMicrophoneMode(v),
  autostart_enabled: (c, v) => c.changeAutostartSetting(v),
  update_checks_enabled: (c, v) => c.changeUpdateChecksSetting(v),
  push_to_talk: (c, v) => c.changePttSetting(v),
  selected_microphone: (c, v) => c.setSelectedMicrophone(deviceName(v)),
  clamshell_microphone: (c, v) => c.setClamshellMicrophone(deviceName(v)),
  selected_output_device: (c, v) => c.setSelectedOutputDevice(deviceName(v)),
  recording_retention_period: (c, v) => c.updateRecordingRetentionPeriod(v),
  custom_words: (c, v) => c.updateCustomWords(v),
  history_limit: (c, v) => c.updateHistoryLimit(v),
  post_process_selected_prompt_id: (c, v) => c.setPostProcessSelectedPrompt(v ?? ""),
  log_level: (c, v) => c.setLogLevel(v),
  transcribe_gpu_device: (c, v) => c.changeTranscribeGpuDevice(v),
  extra_recording_buffer_ms: (c, v) => c.changeExtraRecordingBufferSetting(v),
  experimental_typed_expander: (c, v) => c.changeTypedExpanderSetting(v),
  review_instant_apply: (c, v) => c.setReviewInstantApply(v),
  field_stream_throttle_ms: (c, v) => c.changeFieldStreamThrottleSetting(v),
  field_stream_char_delay_ms: (c, v) => c.changeFieldStreamCharDelaySetting(v),
  usage_counts_enabled: (c, v) => c.changeUsageCountsSetting(v),
};

/** The keys that the settings pages never store through the store: bindings and the model have roads of their own. */
const STORED_ELSEWHERE: ReadonlySet<SettingKey> = new Set<SettingKey>(["bindings", "selected_model"]);

function isErrorReply(reply: unknown): reply is { status: "error"; error: string } {
  return typeof reply === "object" && reply !== null && (reply as { status?: unknown }).status === "error";
}

/** Throws the error of an error reply, so a refusal and a failed call take one road. */
async function succeeded(call: Promise<unknown>): Promise<void> {
  const reply = await call;
  if (isErrorReply(reply)) throw reply.error;
}

async function dataOf<T>(call: Promise<CommandResult<T>>): Promise<T> {
  const reply = await call;
  if (reply.status === "error") throw reply.error;
  return reply.data;
}

/** The page-side defaults of the keys the settings pages show even when the record lacks them. */
function withPageDefaults(settings: AppSettings): AppSettings {
  return {
    ...settings,
    always_on_microphone: settings.always_on_microphone ?? false,
    selected_microphone: settings.selected_microphone ?? "Default",
    clamshell_microphone: settings.clamshell_microphone ?? "Default",
    selected_output_device: settings.selected_output_device ?? "Default",
  };
}

/** The device list as the pages offer it: one default entry first, then the named devices. */
function deviceList(reply: CommandResult<AudioDevice[]>): AudioDevice[] {
  if (reply.status === "error") return [DEFAULT_DEVICE];
  return [DEFAULT_DEVICE, ...reply.data.filter((device) => device.name !== "Default" && device.name !== "default")];
}

export type PostProcessKind = "base_url" | "api_key" | "model";

export class SettingsStore {
  private state: SettingsState = {
    settings: null,
    defaults: null,
    loading: true,
    updating: {},
    audioDevices: [],
    outputDevices: [],
    customSounds: { start: false, stop: false },
    postProcessModelOptions: {},
  };
  private readonly subscribers = new Set<(state: SettingsState) => void>();
  private initialising: Promise<void> | undefined;
  private unlisteners: Promise<UnlistenFn>[] = [];

  constructor(private readonly commands: Commands) {}

  get current(): SettingsState {
    return this.state;
  }

  subscribe(subscriber: (state: SettingsState) => void): () => void {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  }

  private set(change: Partial<SettingsState>): void {
    this.state = { ...this.state, ...change };
    for (const subscriber of [...this.subscribers]) subscriber(this.state);
  }

  private setBusy(key: string, busy: boolean): void {
    this.set({ updating: { ...this.state.updating, [key]: busy } });
  }

  private put<K extends SettingKey>(key: K, value: AppSettings[K]): void {
    if (this.state.settings) this.set({ settings: { ...this.state.settings, [key]: value } });
  }

  isUpdating(key: string): boolean {
    return this.state.updating[key] === true;
  }

  getSetting<K extends SettingKey>(key: K): AppSettings[K] | undefined {
    return this.state.settings?.[key];
  }

  /** Loads everything once; later calls share the first. */
  initialise(): Promise<void> {
    this.initialising ??= (async () => {
      await Promise.all([this.loadDefaultSettings(), this.refreshSettings(), this.checkCustomSounds()]);
      // A model change may change settings on the program's side.
      this.unlisteners.push(listen("model-state-changed", () => void this.refreshSettings()));
      // Another window, the tray or a hotkey changed one key: take it over.
      this.unlisteners.push(listen("settings-changed", (event) => this.merge(event.payload)));
      for (const pending of this.unlisteners) pending.catch((error: unknown) => console.warn("Failed to listen for settings changes:", error));
    })();
    return this.initialising;
  }

  /** Stops listening (the store of a page that goes away). */
  dispose(): void {
    for (const pending of this.unlisteners) void pending.then((stop) => stop(), () => {});
    this.unlisteners = [];
  }

  private merge(change: { setting: string; value: unknown; reset_bindings?: unknown } | null): void {
    if (!change || typeof change.setting !== "string" || !this.state.settings) return;
    this.set({ settings: { ...this.state.settings, [change.setting]: change.value } });
    // A switch of keyboard implementation may have put bindings back to their defaults.
    if (Array.isArray(change.reset_bindings) && change.reset_bindings.length) void this.refreshSettings();
  }

  async refreshSettings(): Promise<void> {
    try {
      const settings = await dataOf(this.commands.getAppSettings());
      this.set({ settings: withPageDefaults(settings), loading: false });
    } catch (error) {
      console.warn("Failed to load settings:", error);
      this.set({ loading: false });
    }
  }

  async loadDefaultSettings(): Promise<void> {
    try {
      this.set({ defaults: await dataOf(this.commands.getDefaultSettings()) });
    } catch (error) {
      console.warn("Failed to load default settings:", error);
    }
  }

  async refreshAudioDevices(): Promise<void> {
    try {
      this.set({ audioDevices: deviceList(await this.commands.getAvailableMicrophones()) });
    } catch (error) {
      console.warn("Failed to load audio devices:", error);
      this.set({ audioDevices: [DEFAULT_DEVICE] });
    }
  }

  async refreshOutputDevices(): Promise<void> {
    try {
      this.set({ outputDevices: deviceList(await this.commands.getAvailableOutputDevices()) });
    } catch (error) {
      console.warn("Failed to load output devices:", error);
      this.set({ outputDevices: [DEFAULT_DEVICE] });
    }
  }

  /**
   * Shows `value` at once and stores it; when the program refuses, the record
   * as it was before this change comes back.
   */
  async updateSetting<K extends SettingKey>(key: K, value: AppSettings[K]): Promise<void> {
    const snapshot = this.state.settings;
    this.setBusy(key, true);
    this.put(key, value);
    try {
      const store = STORES[key] as Store<K> | undefined;
      if (store) await succeeded(store(this.commands, value));
      else if (!STORED_ELSEWHERE.has(key)) console.warn(`No handler for setting: ${key}`);
    } catch (error) {
      console.warn(`Failed to update setting ${key}:`, error);
      this.set({ settings: snapshot });
    } finally {
      this.setBusy(key, false);
    }
  }

  async resetSetting(key: SettingKey): Promise<void> {
    const defaults = this.state.defaults;
    if (defaults && key in defaults) await this.updateSetting(key, defaults[key]);
  }

  /** Gives binding `id` a new hotkey; a refusal puts the old one back and is thrown to the caller, who shows it. */
  async updateBinding(id: string, binding: string): Promise<void> {
    const busy = `binding_${id}`;
    const old = this.state.settings?.bindings[id]?.current_binding ?? "";
    this.setBusy(busy, true);
    this.putBinding(id, binding);
    try {
      const reply = await this.commands.changeBinding(id, binding);
      if (reply.status === "error") throw reply.error;
      if (!reply.data.success) throw reply.data.error ?? "Failed to update binding";
    } catch (error) {
      console.warn(`Failed to update binding ${id}:`, error);
      if (old) this.putBinding(id, old);
      throw error;
    } finally {
      this.setBusy(busy, false);
    }
  }

  private putBinding(id: string, binding: string): void {
    const settings = this.state.settings;
    const current = settings?.bindings[id];
    if (!settings || !current) return;
    this.set({ settings: { ...settings, bindings: { ...settings.bindings, [id]: { ...current, current_binding: binding } } } });
  }

  async resetBinding(id: string): Promise<void> {
    const busy = `binding_${id}`;
    this.setBusy(busy, true);
    try {
      await succeeded(this.commands.resetBinding(id));
      await this.refreshSettings();
    } catch (error) {
      console.warn(`Failed to reset binding ${id}:`, error);
    } finally {
      this.setBusy(busy, false);
    }
  }

  private setModelOptions(provider: string, models: string[]): void {
    this.set({ postProcessModelOptions: { ...this.state.postProcessModelOptions, [provider]: models } });
  }

  async setPostProcessProvider(id: string): Promise<void> {
    const busy = "post_process_provider_id";
    const old = this.state.settings?.post_process_provider_id;
    this.setBusy(busy, true);
    this.put("post_process_provider_id", id);
    this.setModelOptions(id, []);
    try {
      // The stored value comes back with the refresh, whatever the reply.
      await this.commands.setPostProcessProvider(id);
      await this.refreshSettings();
    } catch (error) {
      console.warn("Failed to set post-process provider:", error);
      if (old) this.put("post_process_provider_id", old);
    } finally {
      this.setBusy(busy, false);
    }
  }

  private async postProcessSetting(kind: PostProcessKind, provider: string, value: string): Promise<void> {
    const busy = `post_process_${kind}:${provider}`;
    this.setBusy(busy, true);
    try {
      if (kind === "base_url") await this.commands.changePostProcessBaseUrlSetting(provider, value);
      else if (kind === "api_key") await this.commands.changePostProcessApiKeySetting(provider, value);
      else await this.commands.changePostProcessModelSetting(provider, value);
      await this.refreshSettings();
    } catch (error) {
      console.warn(`Failed to update post-process ${kind.replace("_", " ")}:`, error);
    } finally {
      this.setBusy(busy, false);
    }
  }

  async updatePostProcessBaseUrl(provider: string, url: string): Promise<void> {
    const busy = `post_process_base_url:${provider}`;
    this.setBusy(busy, true);
    try {
      const stored = await this.commands.changePostProcessBaseUrlSetting(provider, url);
      if (stored.status === "error") return console.warn("Failed to persist base URL:", stored.error);
      // Another address serves other models: the chosen one no longer holds.
      const reset = await this.commands.changePostProcessModelSetting(provider, "");
      if (reset.status === "error") return console.warn("Failed to reset model setting:", reset.error);
      this.setModelOptions(provider, []);
      await this.refreshSettings();
    } catch (error) {
      console.warn("Failed to persist base URL:", error);
    } finally {
      this.setBusy(busy, false);
    }
  }

  async updatePostProcessApiKey(provider: string, key: string): Promise<void> {
    this.setModelOptions(provider, []);
    await this.postProcessSetting("api_key", provider, key);
  }

  async updatePostProcessModel(provider: string, model: string): Promise<void> {
    await this.postProcessSetting("model", provider, model);
  }

  async fetchPostProcessModels(provider: string): Promise<string[]> {
    const busy = `post_process_models_fetch:${provider}`;
    this.setBusy(busy, true);
    try {
      const models = await dataOf(this.commands.fetchPostProcessModels(provider));
      this.setModelOptions(provider, models);
      return models;
    } catch (error) {
      console.warn("Failed to fetch models:", error);
      return [];
    } finally {
      this.setBusy(busy, false);
    }
  }

  async playTestSound(kind: string): Promise<void> {
    try {
      await this.commands.playTestSound(kind);
    } catch (error) {
      console.warn(`Failed to play test sound (${kind}):`, error);
    }
  }

  async checkCustomSounds(): Promise<void> {
    try {
      this.set({ customSounds: await this.commands.checkCustomSounds() });
    } catch (error) {
      console.warn("Failed to check custom sounds:", error);
    }
  }
}
