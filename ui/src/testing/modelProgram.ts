// Test support: the program's side of the model commands, as the page's
// model store asks them: a model list, a current model, the model the
// engine has loaded, and `answer` first for anything a test answers itself.
import type { ModelInfo } from "../shared/ipc/commands";
import { setTransport } from "../shared/ipc/transport";
import { FakeTransport, type Call } from "./fakeTransport";

export type ModelProgramState = { models: ModelInfo[]; current: string; loaded?: string | null };

/** Installs the fake as the page's transport and returns it. */
export function modelProgram(state: ModelProgramState, answer: (call: Call) => unknown = () => undefined): FakeTransport {
  const fake = new FakeTransport((call) => {
    const special = answer(call);
    if (special !== undefined) return special;
    switch (call.command) {
      case "get_available_models":
        return structuredClone(state.models);
      case "get_current_model":
        return state.current;
      case "get_transcription_model_status":
        return state.loaded ?? null;
      case "get_default_model_status":
        return { installed: false, shipped: false, downloading: false, downloaded_bytes: 0, total_bytes: 0, source_host: "" };
      case "plugin:event|listen":
        return 1;
      default:
        return null;
    }
  });
  setTransport(fake);
  return fake;
}
