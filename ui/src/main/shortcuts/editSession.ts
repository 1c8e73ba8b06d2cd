// What the binding editor asks of the program for one edit of a binding. The
// binding's hotkey is out of service from the moment the capture begins until
// the captured binding is stored or the old one is put back, with either
// keyboard implementation: pressing the old hotkey while choosing a new one
// must not start a dictation. With the native key hook the hook records the
// keys, after the suspension, so no key of the capture can reach the old
// hotkey. Kept apart from the elements so the order can be checked on its own.
import { t } from "../../shared/i18n/i18n";
import { commands } from "../../shared/ipc/commands";
import { settingsStore } from "../settings/useSettings";
import { showErrorToast } from "../shell/toasts";

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

type Reply = { status: "ok" } | { status: "error"; error: unknown };

/** A command whose failure is only logged: the edit goes on without it. */
async function quietly(what: string, reply: Promise<Reply>): Promise<void> {
  try {
    const answer = await reply;
    if (answer.status === "error") console.warn(`Failed to ${what}:`, answer.error);
  } catch (error) {
    console.warn(`Failed to ${what}:`, error);
  }
}

/** Puts the binding held before the capture back; its failure is only reported. */
async function restore(id: string, prior: string, failure: "reset" | "restore"): Promise<void> {
  try {
    await settingsStore.updateBinding(id, prior);
  } catch (error) {
    if (failure === "restore") console.warn("Failed to restore original binding:", error);
    showErrorToast(t(`settings.general.shortcut.errors.${failure}`));
  }
}

export class BindingEdit {
  private ended = false;

  private constructor(
    readonly id: string,
    private readonly viaHook: boolean,
    /** The binding as it was when the edit began. */
    readonly prior: string,
  ) {}

  /**
   * Takes the binding's hotkey out of service and, with the hook, starts its
   * key recording. Nothing when the recording cannot start: the hotkey is
   * then back in service and the failure shown.
   */
  static async begin(id: string, viaHook: boolean): Promise<BindingEdit | undefined> {
    const prior = settingsStore.current.settings?.bindings[id]?.current_binding ?? "";
    await quietly("suspend binding", commands.suspendBinding(id));
    if (viaHook) {
      try {
        const reply = await commands.startBriskoKeysRecording(id);
        if (reply.status === "error") throw reply.error;
      } catch (error) {
        console.warn("Failed to start recording:", error);
        showErrorToast(t("settings.general.shortcut.errors.set", { error: errorText(error) }));
        await quietly("resume binding", commands.resumeBinding(id));
        return undefined;
      }
    }
    return new BindingEdit(id, viaHook, prior);
  }

  get done(): boolean {
    return this.ended;
  }

  /** Stores the captured binding, which puts it in service; a refusal is shown and the prior binding set back. */
  async finish(binding: string): Promise<void> {
    if (this.ended) return;
    this.ended = true;
    await this.store(binding);
    if (this.viaHook) await this.stopRecording();
  }

  /** Ends without a new binding: the old one back in service. */
  async abandon(): Promise<void> {
    if (this.ended) return;
    this.ended = true;
    if (this.viaHook) await this.stopRecording();
    if (this.prior) await restore(this.id, this.prior, "restore");
    else await quietly("resume binding", commands.resumeBinding(this.id));
  }

  private async store(binding: string): Promise<void> {
    if (!settingsStore.current.settings?.bindings[this.id]) return;
    try {
      await settingsStore.updateBinding(this.id, binding);
    } catch (error) {
      showErrorToast(t("settings.general.shortcut.errors.set", { error: errorText(error) }));
      // Without a prior binding nothing was taken out of service.
      if (this.prior) await restore(this.id, this.prior, "reset");
    }
  }

  private stopRecording(): Promise<void> {
    return quietly("stop recording", commands.stopBriskoKeysRecording());
  }
}
