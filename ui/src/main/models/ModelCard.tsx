// One speech model of the catalog: its name and badges, what it can do, its
// size, and while it downloads its progress with a way to stop it. Clicking
// a card that is ready selects the model; clicking one that is not installed
// downloads it.
import { useTranslation } from "../../shared/i18n/i18n";
import type { ModelInfo } from "../../shared/ipc/commands";
import { DownloadIcon, LoaderIcon, TrashIcon } from "../icons";
import { speechLanguageLabel } from "../speechLanguages";
import { baseLanguages, isLegacy, modelSizeText, quantisationTag, type CardStatus } from "./modelFacts";
import { modelDisplayDescription, modelDisplayName } from "./useModels";
import "./models.css";

export type ModelCardProps = {
  model: ModelInfo;
  status: CardStatus;
  onSelect: (id: string) => void;
  onDownload?: (id: string) => void;
  onDelete?: (id: string) => void;
  onCancel?: (id: string) => void;
  percentage?: number;
  /** MB/s; 0 while unknown. */
  speed?: number;
  showRecommended?: boolean;
};

// The catalogue has no text for a model of unknown size; it is rare enough
// (a file the user added that could not be measured) to stay in English.
const UNKNOWN_SIZE = "Unknown size";

const CLICKABLE: ReadonlySet<CardStatus> = new Set(["available", "active", "downloadable"]);
const SIZED: ReadonlySet<CardStatus> = new Set(["available", "active", "downloadable"]);

export function ModelCard({ model, status, onSelect, onDownload, onDelete, onCancel, percentage = 0, speed = 0, showRecommended = true }: ModelCardProps) {
  const { t, language } = useTranslation();
  const clickable = CLICKABLE.has(status);
  const activate = () => {
    if (!clickable) return;
    if (status === "downloadable" && onDownload) onDownload(model.id);
    else onSelect(model.id);
  };
  const name = modelDisplayName(model, t);
  const languages = baseLanguages(model.supported_languages);
  const tag = quantisationTag(model.filename);
  const deletable = onDelete && !model.is_bundled && (status === "available" || status === "active");

  return (
    <div
      class={`model-card model-card-${status}${clickable ? " model-card-clickable" : ""}`}
      data-model={model.id}
      role={clickable ? "button" : undefined}
      tabIndex={clickable ? 0 : undefined}
      onClick={activate}
      onKeyDown={(event) => {
        if (event.key === "Enter" && event.target === event.currentTarget) activate();
      }}
    >
      <div class="model-card-head">
        <span class="model-card-name">{name}</span>
        {showRecommended && model.is_recommended && <span class="model-badge model-badge-accent">{t("onboarding.recommended")}</span>}
        {status === "active" && <span class="model-badge model-badge-active">{t("modelSelector.active")}</span>}
        {model.is_bundled && <span class="model-badge">{t("modelSelector.builtIn")}</span>}
        {model.is_custom && <span class="model-badge">{t("modelSelector.custom")}</span>}
        {isLegacy(model) && <span class="model-badge">{t("modelSelector.legacy")}</span>}
        {status === "switching" && (
          <span class="model-badge">
            <LoaderIcon size={11} class="animate-spin" /> {t("modelSelector.switching")}
          </span>
        )}
      </div>
      <p class="model-card-description">{modelDisplayDescription(model, t)}</p>

      {(model.accuracy_score > 0 || model.speed_score > 0) && (
        <div class="model-scores">
          {(
            [
              ["accuracy", model.accuracy_score],
              ["speed", model.speed_score],
            ] as const
          ).map(([key, score]) => (
            <div key={key} class="model-score">
              <span class="model-score-label">{t(`onboarding.modelCard.${key}`)}</span>
              <span class="model-score-track">
                <span class="model-score-fill" style={{ width: `${score * 100}%` }} />
              </span>
            </div>
          ))}
        </div>
      )}

      <div class="model-card-foot">
        {languages.length > 0 && (
          <span
            class="model-fact"
            title={t(languages.length === 1 ? "modelSelector.capabilities.singleLanguage" : "modelSelector.capabilities.languageSelection")}
          >
            {languages.length === 1
              ? t("modelSelector.capabilities.languageOnly", { language: speechLanguageLabel(languages[0]!) ?? languages[0] })
              : t("modelSelector.capabilities.languageCount", { total: languages.length })}
          </span>
        )}
        {model.supports_translation && (
          <span class="model-fact" title={t("modelSelector.capabilities.translation")}>
            {t("modelSelector.capabilities.translate")}
          </span>
        )}
        {model.supports_streaming && (
          <span class="model-fact" title={t("modelSelector.capabilities.streaming")}>
            {t("modelSelector.streaming")}
          </span>
        )}
        {SIZED.has(status) && (
          <span class="model-fact model-size">
            {status === "downloadable" && <DownloadIcon size={12} />}
            {modelSizeText(model.size_mb, language) ?? UNKNOWN_SIZE}
            {tag && <span class="model-quant">{tag}</span>}
          </span>
        )}
        {deletable && (
          <button
            type="button"
            class="model-delete"
            title={t("modelSelector.deleteModel", { modelName: name })}
            onClick={(event) => {
              event.stopPropagation();
              onDelete(model.id);
            }}
          >
            <TrashIcon size={12} /> {t("common.delete")}
          </button>
        )}
      </div>

      {status === "downloading" && (
        <div class="model-progress">
          <div class="model-progress-track" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percentage)}>
            <span class="model-progress-fill" style={{ width: `${Math.min(100, Math.max(0, percentage))}%` }} />
          </div>
          <div class="model-progress-line">
            <span>{t("modelSelector.downloading", { percentage: Math.round(percentage) })}</span>
            {speed > 0 && <span>{t("modelSelector.downloadSpeed", { speed: speed.toFixed(1) })}</span>}
            {onCancel && (
              <button
                type="button"
                class="model-cancel"
                aria-label={t("modelSelector.cancelDownload")}
                onClick={(event) => {
                  event.stopPropagation();
                  onCancel(model.id);
                }}
              >
                {t("modelSelector.cancel")}
              </button>
            )}
          </div>
        </div>
      )}
      {(status === "verifying" || status === "extracting") && (
        <div class="model-progress">
          <div class="model-progress-track">
            <span class="model-progress-fill model-progress-full animate-pulse" />
          </div>
          <div class="model-progress-line">
            <span>{t(status === "verifying" ? "modelSelector.verifying" : "modelSelector.extracting")}</span>
          </div>
        </div>
      )}
    </div>
  );
}
