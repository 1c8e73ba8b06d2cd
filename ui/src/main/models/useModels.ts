// The page's one model store and what components read from it: the store's
// state, a model's name and description as the interface shows them, and the
// speech status.
import { useEffect, useMemo, useState } from "preact/hooks";
import { t as translate, useTranslation } from "../../shared/i18n/i18n";
import { commands, type ModelInfo } from "../../shared/ipc/commands";
import { ModelStore, type ModelStoreState } from "./modelStore";
import { deriveSpeechStatus, type SpeechStatus } from "./speechStatus";

export const modelStore = new ModelStore(commands);

type Translate = typeof translate;

/** The catalog's own models have a translated name; a file the user added keeps its own. */
export function modelDisplayName(model: Pick<ModelInfo, "id" | "name">, t: Translate = translate): string {
  return t(`onboarding.models.${model.id}.name`, { defaultValue: model.name });
}

export function modelDisplayDescription(model: Pick<ModelInfo, "id" | "description" | "is_custom">, t: Translate = translate): string {
  if (model.is_custom) return t("onboarding.customModelDescription");
  return t(`onboarding.models.${model.id}.description`, { defaultValue: model.description });
}

export function useModelStore(store: ModelStore = modelStore): ModelStoreState {
  const [state, setState] = useState(store.current);
  useEffect(() => {
    setState(store.current);
    return store.subscribe(setState);
  }, [store]);
  return state;
}

/** The speech status inputs of a store state. */
export function speechStatusOf(state: ModelStoreState, t: Translate = translate): SpeechStatus {
  const current = state.models.find((model) => model.id === state.currentModel);
  const downloads = new Map<string, number>();
  for (const id of state.downloading) downloads.set(id, state.progress[id]?.percentage ?? 0);
  return deriveSpeechStatus({
    modelsLoaded: !state.loading,
    currentId: state.currentModel,
    currentInstalled: current?.is_downloaded === true,
    engine: state.engine,
    engineError: state.engineError,
    downloads,
    verifyingOrExtracting: state.verifying.size > 0 || state.extracting.size > 0,
    defaultProgress: state.defaultProgress,
    modelName: current ? modelDisplayName(current, t) : null,
  });
}

export function useSpeechStatus(store: ModelStore = modelStore): SpeechStatus {
  const state = useModelStore(store);
  const { language } = useTranslation();
  return useMemo(() => speechStatusOf(state), [state, language]);
}
