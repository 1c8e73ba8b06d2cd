// A hotkey binding shown as keycaps, read-only.
import { KeyCombo } from "../../../shared/overlayView/KeyCap";
import { bindingKeycaps } from "../../../shared/overlayView/hotkeys";
import { SettingRow } from "../../controls";
import { useSettings } from "../../settings/useSettings";

/** The row of the binding `id`: its keys as stored, or that it has none. */
export function BindingRow({ id, title, description }: { id: string; title: string; description?: string }) {
  const { settings } = useSettings();
  const binding = settings?.bindings?.[id]?.current_binding ?? "";
  return (
    <SettingRow title={title} description={description}>
      {binding ? <KeyCombo keys={bindingKeycaps(binding)} size="sm" /> : <span class="binding-row-none">No hotkey set</span>}
    </SettingRow>
  );
}
