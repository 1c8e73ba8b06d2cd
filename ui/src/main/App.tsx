// The main window's page until its sections exist: the product's name and the
// start-hidden setting, read again whenever the settings change.
import { useEffect, useState } from "preact/hooks";
import { transport } from "../shared/ipc/transport";

type Settings = { start_hidden?: boolean };

export function App() {
  const [startHidden, setStartHidden] = useState<boolean | undefined>(undefined);

  useEffect(() => {
    const read = () =>
      transport()
        .invoke("get_app_settings", {})
        .then((settings) => setStartHidden(Boolean((settings as Settings).start_hidden)))
        .catch((error: unknown) => console.warn("Failed to read the settings:", error));
    void read();
    return transport().subscribe("settings-changed", () => void read());
  }, []);

  const change = (enabled: boolean) =>
    transport()
      .invoke("change_start_hidden_setting", { enabled })
      .catch((error: unknown) => console.warn("Failed to change start hidden:", error));

  return (
    <>
      <h1>Murmex</h1>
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
