// The check each start of the main window's page makes before it shows
// anything: a user who finished the first run goes straight to the working
// window, unless Windows denies the microphone, in which case the window is
// brought up on the permission step even when the program started hidden.
import { commands } from "../../shared/ipc/commands";

export type StartupOutcome = { state: "done" | "accessibility"; onboardingCompleted: boolean };

async function microphoneDenied(): Promise<boolean> {
  try {
    const status = await commands.getWindowsMicrophonePermissionStatus();
    return status.supported && status.overall_access === "denied";
  } catch (error) {
    console.warn("Failed to check Windows microphone permissions:", error);
    return false;
  }
}

export async function startupCheck(): Promise<StartupOutcome> {
  try {
    const settings = await commands.getAppSettings();
    const completed = settings.status === "ok" && settings.data.onboarding_completed === true;
    if (!completed) return { state: "accessibility", onboardingCompleted: false };
    if (!(await microphoneDenied())) return { state: "done", onboardingCompleted: true };
    try {
      const shown = await commands.showMainWindowCommand();
      if (shown.status === "error") throw shown.error;
    } catch (error) {
      console.warn("Failed to show main window for permission onboarding:", error);
    }
    return { state: "accessibility", onboardingCompleted: true };
  } catch (error) {
    console.warn("Failed to check onboarding status:", error);
    return { state: "accessibility", onboardingCompleted: false };
  }
}
