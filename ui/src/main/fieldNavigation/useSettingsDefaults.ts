// The program's default settings as the store loaded them, for controls that
// compare a value with its default.
import { useEffect, useState } from "preact/hooks";
import type { AppSettings } from "../../shared/ipc/commands";
import { settingsStore } from "../settings/useSettings";

export function useSettingsDefaults(store = settingsStore): AppSettings | null {
  const [defaults, setDefaults] = useState(store.current.defaults);
  useEffect(() => {
    setDefaults(store.current.defaults);
    return store.subscribe((state) => setDefaults(state.defaults));
  }, [store]);
  return defaults;
}
