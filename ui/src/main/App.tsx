// The main window's page until its sections exist: the product's name and the
// start-hidden setting, read again whenever the settings change.
import { useEffect, useState } from "preact/hooks";
import { pageBrand } from "../shared/brand";
import { commands } from "../shared/ipc/commands";
import { listen } from "../shared/ipc/core";

export function App() {
  const [startHidden, setStartHidden] = useState<boolean | undefined>(undefined);

  useEffect(() => {
    const read = async () => {
      const settings = await commands.getAppSettings();
      if (settings.status === "ok") setStartHidden(settings.data.start_hidden);
      else console.warn("Failed to read the settings:", settings.error);
    };
    void read();
    const unlisten = listen("settings-changed", () => void read());
    return () => void unlisten.then((stop) => stop());
  }, []);

  const change = async (enabled: boolean) => {
    const changed = await commands.changeStartHiddenSetting(enabled);
    if (changed.status === "error") console.warn("Failed to change start hidden:", changed.error);
  };

  return (
    <>
      <h1>{pageBrand.name}</h1>
      <label class="setting">
        <input
          type="checkbox"
          checked={startHidden ?? false}
          disabled={startHidden === undefined}
          onChange={(event) => void change(event.currentTarget.checked)}
        />
        Start hidden
      </label>
    </>
  );
}
