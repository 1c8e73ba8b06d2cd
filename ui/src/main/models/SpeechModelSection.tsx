// The speech-model part of the Advanced page: which model is in use, a way
// back to the built-in one, the optional catalog, and the user's own model
// files. The shell's "manage models" action scrolls to it by its id.
import { useState } from "preact/hooks";
import { useTranslation } from "../../shared/i18n/i18n";
import { commands } from "../../shared/ipc/commands";
import { ask } from "../../shared/ipc/plugins";
import { Section } from "../controls";
import { ChevronDownIcon, FolderIcon, LoaderIcon, ResetIcon } from "../icons";
import { ModelCard } from "./ModelCard";
import { builtInState, cardStatus, catalogModels } from "./modelFacts";
import type { ModelStore } from "./modelStore";
import { modelStore, useModelStore } from "./useModels";
import "./models.css";

export function SpeechModelSection({ store = modelStore }: { store?: ModelStore }) {
  const { t } = useTranslation();
  const state = useModelStore(store);
  const [switchingTo, setSwitchingTo] = useState<string | null>(null);
  const [open, setOpen] = useState(false);

  const builtIn = state.models.find((model) => model.is_bundled);
  const current = state.models.find((model) => model.id === state.currentModel);
  const builtInMode = builtInState(state.models, state.currentModel);
  const catalogOpen = !builtIn || open;

  const select = async (id: string) => {
    setSwitchingTo(id);
    try {
      await store.select(id);
    } finally {
      setSwitchingTo(null);
    }
  };

  const remove = async (id: string) => {
    const model = state.models.find((candidate) => candidate.id === id);
    const modelName = model?.name || id;
    const message =
      id === state.currentModel
        ? t("settings.models.deleteActiveConfirm", { modelName })
        : t("settings.models.deleteConfirm", { modelName });
    try {
      if (await ask(message, { title: t("settings.models.deleteTitle"), kind: "warning" })) await store.remove(id);
    } catch (error) {
      console.warn("Failed to confirm model deletion:", error);
    }
  };

  const openFolder = async () => {
    try {
      const reply = await commands.openModelsDir();
      if (reply.status === "error") console.warn("Failed to open models folder:", reply.error);
    } catch (error) {
      console.warn("Failed to open models folder:", error);
    }
  };

  let currentName: string;
  if (builtInMode === "builtIn") currentName = t("settings.speechModel.builtInName");
  else currentName = current?.name || t("settings.speechModel.noneSelected");

  return (
    <div id="speech-model" class="speech-model">
      <Section title={t("settings.speechModel.title")} description={t("settings.speechModel.description")}>
        <div class="speech-model-current">
          <span class="speech-model-current-label">{t("settings.speechModel.current")}</span>
          <span class="speech-model-current-name">{currentName}</span>
          {!builtIn && <p class="speech-model-note">{t("settings.speechModel.noBuiltIn")}</p>}
          {builtInMode === "otherWithBuiltIn" && builtIn && (
            <button type="button" class="speech-model-button" disabled={switchingTo !== null} onClick={() => void select(builtIn.id)}>
              {switchingTo === builtIn.id ? t("modelSelector.switching") : t("settings.speechModel.switchBack")}
            </button>
          )}
        </div>

        {builtIn && (
          <button type="button" class="speech-model-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            <span>{t("settings.speechModel.useDifferent")}</span>
            <ChevronDownIcon size={14} class={open ? "speech-model-chevron-open" : undefined} />
          </button>
        )}

        {catalogOpen && (
          <div class="speech-model-catalog">
            <p class="speech-model-note">{t("settings.speechModel.catalogDescription")}</p>
            {catalogModels(state.models).map((model) => (
              <ModelCard
                key={model.id}
                model={model}
                status={cardStatus(model, { ...state, switchingTo, currentId: state.currentModel })}
                showRecommended={false}
                percentage={state.progress[model.id]?.percentage ?? 0}
                speed={state.stats[model.id]?.speed ?? 0}
                onSelect={(id) => void select(id)}
                onDownload={(id) => void store.download(id)}
                onCancel={(id) => void store.cancel(id)}
                onDelete={(id) => void remove(id)}
              />
            ))}
          </div>
        )}

        <div class="speech-model-import">
          <h3 class="speech-model-import-title">{t("settings.speechModel.import.title")}</h3>
          <p class="speech-model-note">{t("settings.speechModel.import.description")}</p>
          <div class="speech-model-import-buttons">
            <button type="button" class="speech-model-button" onClick={() => void openFolder()}>
              <FolderIcon size={14} /> {t("settings.speechModel.import.openFolder")}
            </button>
            <button
              type="button"
              class="speech-model-button"
              data-action="rescan"
              disabled={state.rescanning}
              title={t("settings.models.rescan.tooltip")}
              onClick={() => void store.rescan()}
            >
              {state.rescanning ? <LoaderIcon size={14} class="animate-spin" /> : <ResetIcon size={14} />} {t("settings.models.rescan.label")}
            </button>
          </div>
        </div>
      </Section>
    </div>
  );
}
