import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { t } from "../../../shared/i18n/i18n";
import { commands } from "../../../shared/ipc/commands";
import { modelProgram } from "../../../testing/modelProgram";
import { model } from "../../../testing/modelRecords";
import { ModelStore } from "../../models/modelStore";
import { speechStatusOf } from "../../models/useModels";
import { heroFor } from "./homeRules";

type EngineEvent = "loading_started" | "loading_completed" | "loading_failed" | "unloaded";

/** Home's hero title and, when it is not ready, its status line, from the page's model store as it stands. */
function homeReads(store: ModelStore): [string, string | null] {
  const status = speechStatusOf(store.current);
  const hero = heroFor(status.kind, true);
  return [t(hero.heroTitleKey), hero.tone === "ready" ? null : t(status.labelKey, { percent: status.percent ?? 0 })];
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

// Home shows the status the model selector and the sidebar show, read from
// the page-wide model store as it stands when Home is entered (the page is
// mounted afresh on every visit), so events that came while another section
// showed count as much as those Home saw.
describe("Home's speech status", () => {
  it.each<[string, EngineEvent[], string, string | null]>([
    ["a downloaded model the engine has not loaded yet", [], "Ready when you are.", null],
    ["a model unloaded after being idle", ["loading_started", "loading_completed", "unloaded"], "Ready when you are.", null],
    ["a model being loaded", ["loading_started"], "Preparing on-device speech.", "Loading speech model…"],
    ["a model whose load failed", ["loading_started", "loading_failed"], "Speech engine unavailable.", "Speech model error"],
    ["a failed load, then loaded after all", ["loading_failed", "loading_started", "loading_completed"], "Ready when you are.", null],
  ])("%s", async (_case, engineEvents, title, statusLine) => {
    const program = modelProgram({ models: [model("m", { is_downloaded: true })], current: "m", loaded: null });
    const store = new ModelStore(commands, { toast: () => {} });
    await store.initialize();
    for (const event_type of engineEvents)
      program.deliver("model-state-changed", { event_type, model_id: "m", model_name: "M", error: event_type === "loading_failed" ? "bad file" : null });
    expect(homeReads(store)).toEqual([title, statusLine]);
  });

  it("a current model that is not downloaded needs repair", async () => {
    modelProgram({ models: [model("m")], current: "m" });
    const store = new ModelStore(commands, { toast: () => {} });
    await store.initialize();
    expect(homeReads(store)).toEqual(["Speech isn't set up.", "Speech model missing"]);
  });
});
