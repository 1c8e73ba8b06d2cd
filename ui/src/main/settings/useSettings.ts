// The settings store as the main window's pages use it: one store for the
// page, loaded the first time a page asks while it is still loading.
import { useEffect, useState } from "preact/hooks";
import { commands, type AppSettings } from "../../shared/ipc/commands";
import { SettingsStore, type SettingKey, type SettingsState } from "./settingsStore";

export const settingsStore = new SettingsStore(commands);

export type SettingsAccess = Omit<SettingsState, "updating" | "defaults" | "customSounds"> & {
  isUpdating(key: string): boolean;
  audioFeedbackEnabled: boolean;
  updateSetting<K extends SettingKey>(key: K, value: AppSettings[K]): Promise<void>;
  resetSetting(key: SettingKey): Promise<void>;
  refreshSettings(): Promise<void>;
  refreshAudioDevices(): Promise<void>;
  refreshOutputDevices(): Promise<void>;
  updateBinding(id: string, binding: string): Promise<void>;
  resetBinding(id: string): Promise<void>;
  getSetting<K extends SettingKey>(key: K): AppSettings[K] | undefined;
  setPostProcessProvider(id: string): Promise<void>;
  updatePostProcessBaseUrl(provider: string, url: string): Promise<void>;
  updatePostProcessApiKey(provider: string, key: string): Promise<void>;
  updatePostProcessModel(provider: string, model: string): Promise<void>;
  fetchPostProcessModels(provider: string): Promise<string[]>;
};

export function accessOf(store: SettingsStore, state: SettingsState): SettingsAccess {
  return {
    settings: state.settings,
    loading: state.loading,
    audioDevices: state.audioDevices,
    outputDevices: state.outputDevices,
    postProcessModelOptions: state.postProcessModelOptions,
    audioFeedbackEnabled: state.settings?.audio_feedback ?? false,
    isUpdating: (key) => state.updating[key] === true,
    updateSetting: (key, value) => store.updateSetting(key, value),
    resetSetting: (key) => store.resetSetting(key),
    refreshSettings: () => store.refreshSettings(),
    refreshAudioDevices: () => store.refreshAudioDevices(),
    refreshOutputDevices: () => store.refreshOutputDevices(),
    updateBinding: (id, binding) => store.updateBinding(id, binding),
    resetBinding: (id) => store.resetBinding(id),
    getSetting: (key) => state.settings?.[key],
    setPostProcessProvider: (id) => store.setPostProcessProvider(id),
    updatePostProcessBaseUrl: (provider, url) => store.updatePostProcessBaseUrl(provider, url),
    updatePostProcessApiKey: (provider, key) => store.updatePostProcessApiKey(provider, key),
    updatePostProcessModel: (provider, model) => store.updatePostProcessModel(provider, model),
    fetchPostProcessModels: (provider) => store.fetchPostProcessModels(provider),
  };
}

/** The page's settings, re-rendering the component on every change of the store. */
export function useSettings(store: SettingsStore = settingsStore): SettingsAccess {
  const [state, setState] = useState(store.current);
  useEffect(() => {
    setState(store.current);
    const stop = store.subscribe(setState);
    if (store.current.loading) void store.initialise();
    return stop;
  }, [store]);
  return accessOf(store, state);
}
