// The current speech model's own settings: the recognition language, with a
// searchable list of what the model understands, and translation to English
// where the model offers it.
import { useEffect, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type ModelInfo } from "../../../shared/ipc/commands";
import { listen } from "../../../shared/ipc/core";
import { LoaderIcon } from "../../icons";
import { ResetButton, Section, SettingRow, ToggleRow } from "../../controls";
import { useSettings } from "../../settings/useSettings";
import { speechLanguageLabel } from "../../speechLanguages";
import { effectiveLanguage, filterLanguages, offeredLanguages, offersLanguageSelection, type LanguageModel } from "./dictationRules";

/** The model in use, read on mount and again whenever the program reports a model change. */
export function useCurrentModel(): ModelInfo | null {
  const [model, setModel] = useState<ModelInfo | null>(null);
  useEffect(() => {
    let latest = 0;
    const read = async () => {
      const request = ++latest;
      try {
        const id = await commands.getCurrentModel();
        if (id.status === "error" || !id.data) return request === latest && setModel(null);
        const info = await commands.getModelInfo(id.data);
        if (request === latest) setModel(info.status === "ok" ? info.data : null);
      } catch (error) {
        console.warn("Failed to read the current model:", error);
      }
    };
    void read();
    const changed = listen("model-state-changed", () => void read());
    changed.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => {
      latest = -1;
      void changed.then((stop) => stop(), () => {});
    };
  }, []);
  return model;
}

/**
 * The rows, when a model is known and offers a choice: plain rows on the
 * Dictation page, a section named after the model elsewhere.
 */
export function ModelSettingsRows({ asSection = false }: { asSection?: boolean }) {
  const { t } = useTranslation();
  const model = useCurrentModel();
  if (!model) return null;
  const languages = offersLanguageSelection({ supports_language_selection: model.supports_language_selection, languages: model.supported_languages });
  if (!languages && !model.supports_translation) return null;
  const rows = (
    <>
      {languages && <LanguageSelector model={{ languages: model.supported_languages, detects: model.supports_language_detection }} />}
      {model.supports_translation && (
        <ToggleRow settingKey="translate_to_english" title={t("settings.advanced.translateToEnglish.label")} description={t("settings.advanced.translateToEnglish.description")} />
      )}
    </>
  );
  return asSection ? <Section title={t("settings.modelSettings.title", { model: model.name })}>{rows}</Section> : rows;
}

function LanguageSelector({ model }: { model: LanguageModel }) {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting, resetSetting } = useSettings();
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const busy = isUpdating("selected_language");
  const value = effectiveLanguage(settings?.selected_language, model);
  const matches = filterLanguages(offeredLanguages(model), search);

  const close = () => {
    setOpen(false);
    setSearch("");
  };

  useEffect(() => {
    if (!open) return;
    input.current?.focus();
    const outside = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  const pick = (code: string) => {
    void updateSetting("selected_language", code);
    close();
  };

  return (
    <SettingRow title={t("settings.general.language.title")} description={t("settings.general.language.description")}>
      <div class="dictation-row-control">
        <div class="language-select" ref={root}>
          <button
            type="button"
            class="dropdown-button"
            aria-haspopup="listbox"
            aria-expanded={open}
            aria-label={t("settings.general.language.title")}
            disabled={busy || !settings}
            onClick={() => (open ? close() : setOpen(true))}
          >
            <span class="dropdown-label">{speechLanguageLabel(value) ?? t("settings.general.language.auto")}</span>
          </button>
          {busy && (
            <span class="language-select-busy" aria-hidden="true">
              <LoaderIcon size={14} class="animate-spin" />
            </span>
          )}
          {open && (
            <div class="language-select-popover">
              <input
                ref={input}
                type="search"
                class="text-input text-input-compact"
                value={search}
                placeholder={t("settings.general.language.searchPlaceholder")}
                aria-label={t("settings.general.language.searchPlaceholder")}
                onInput={(event) => setSearch(event.currentTarget.value)}
                onKeyDown={(event) => {
                  if (event.key === "Enter" && matches[0]) {
                    event.preventDefault();
                    pick(matches[0].value);
                  } else if (event.key === "Escape") {
                    event.preventDefault();
                    close();
                  }
                }}
              />
              <ul class="dropdown-list language-select-list" role="listbox">
                {matches.length === 0 ? (
                  <li class="dropdown-empty">{t("settings.general.language.noResults")}</li>
                ) : (
                  matches.map((entry) => (
                    <li
                      key={entry.value}
                      role="option"
                      aria-selected={entry.value === value}
                      class={`dropdown-option${entry.value === value ? " dropdown-option-selected" : ""}`}
                      onClick={() => pick(entry.value)}
                    >
                      {entry.label}
                    </li>
                  ))
                )}
              </ul>
            </div>
          )}
        </div>
        <ResetButton onClick={() => void resetSetting("selected_language")} disabled={busy} />
      </div>
    </SettingRow>
  );
}
