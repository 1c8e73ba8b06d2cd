// Takes into use a model that is already on this computer (the installer
// shipped it, or an earlier run downloaded it), so the first run can skip the
// download. The permission step and the setup step may both ask at once;
// they share one answer.
import { commands, type Commands } from "../../shared/ipc/commands";

let pending: Promise<boolean> | null = null;

async function activate(client: Commands): Promise<boolean> {
  try {
    const current = await client.getCurrentModel();
    if (current.status !== "ok" || !current.data) return false;
    const info = await client.getModelInfo(current.data);
    if (info.status !== "ok" || info.data?.is_downloaded !== true) return false;
    const activated = await client.setActiveModel(current.data);
    if (activated.status === "error") {
      console.warn("Failed to activate the preinstalled model:", activated.error);
      return false;
    }
    return true;
  } catch (error) {
    console.warn("Failed to check for a preinstalled model:", error);
    return false;
  }
}

/** True when the current model is installed and was made active. */
export function activatePreinstalledModel(client: Commands = commands): Promise<boolean> {
  pending ??= activate(client).finally(() => {
    pending = null;
  });
  return pending;
}
