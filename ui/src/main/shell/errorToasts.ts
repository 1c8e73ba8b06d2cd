// The program's background errors as the user reads them.
import type { ModelStateEvent, RecordingErrorEvent } from "../../shared/ipc/commands";
import type { Platform } from "../../shared/ipc/plugins";

export type ToastText = { title: string; description?: string };
type Translate = (key: string, values?: Record<string, unknown>) => string;

export function recordingErrorToast(t: Translate, error: Partial<RecordingErrorEvent> | null, platform: Platform): ToastText {
  switch (error?.error_type) {
    case "microphone_permission_denied":
      return {
        title: t("errors.micPermissionDeniedTitle"),
        description: t(`errors.micPermissionDenied.${platform}`, { defaultValue: t("errors.micPermissionDenied.generic") }),
      };
    case "no_input_device":
      return { title: t("errors.noInputDeviceTitle"), description: t("errors.noInputDevice") };
    default:
      return { title: t("errors.recordingFailed", { error: error?.detail || "Unknown error" }) };
  }
}

/** A toast for a model that failed to load; none for every other model state. */
export function modelStateToast(t: Translate, event: Partial<ModelStateEvent> | null): ToastText | undefined {
  if (event?.event_type !== "loading_failed") return undefined;
  const model = event.model_name || t("errors.modelLoadFailedUnknown");
  const toast: ToastText = { title: t("errors.modelLoadFailed", { model }) };
  if (event.error) toast.description = event.error;
  return toast;
}
