// Rewriting transcripts with a chat-completion provider: its hotkey, the
// provider with its address, key and model, and the prompts. Offered only by
// editions with cloud post-processing, while post-processing is on.
import { useEffect, useId, useMemo, useState } from "preact/hooks";
import { Trans, useTranslation } from "../../../shared/i18n/i18n";
import { commands, type LLMPrompt, type PostProcessProvider } from "../../../shared/ipc/commands";
import { Dropdown, PageFrame, Section, SettingRow } from "../../controls";
import { useSettings, type SettingsAccess } from "../../settings/useSettings";
import { ShortcutEditor } from "../../shortcuts/ShortcutEditor";
import { canFetchModels, currentProviderId, modelOptions, promptEdited } from "./postProcessRules";
import "../phrases/pageButtons.css";
import "./postProcessing.css";

export function PostProcessingPage() {
  const { t } = useTranslation();
  const access = useSettings();
  return (
    <PageFrame title={t("sidebar.postProcessing")}>
      <Section title={t("settings.postProcessing.hotkey.title")}>
        <ShortcutEditor bindingId="transcribe_with_post_process" />
      </Section>
      {access.settings && <ApiGroup access={access} />}
      {access.settings && <PromptGroup access={access} />}
    </PageFrame>
  );
}

function ApiGroup({ access }: { access: SettingsAccess }) {
  const { t } = useTranslation();
  const settings = access.settings!;
  const providers = settings.post_process_providers;
  const providerId = currentProviderId(settings);
  const provider: PostProcessProvider = providers.find((p) => p.id === providerId) ?? {
    id: providerId,
    label: providerId,
    base_url: "",
    allow_base_url_edit: false,
    models_endpoint: null,
    supports_structured_output: false,
  };
  const apiKey = settings.post_process_api_keys[providerId] ?? "";
  const model = settings.post_process_models[providerId] ?? "";
  const fetched = access.postProcessModelOptions[providerId] ?? [];
  const [appleAvailable, setAppleAvailable] = useState<boolean | null>(null);

  useEffect(() => {
    if (providerId !== "apple_intelligence") return;
    let mounted = true;
    commands.checkAppleIntelligenceAvailable().then(
      (available) => mounted && setAppleAvailable(available),
      () => mounted && setAppleAvailable(false),
    );
    return () => void (mounted = false);
  }, [providerId]);

  const choose = async (id: string) => {
    await access.setPostProcessProvider(id);
    const chosen = providers.find((p) => p.id === id);
    const key = access.getSetting("post_process_api_keys")?.[id] ?? "";
    if (chosen && canFetchModels(chosen, key)) await access.fetchPostProcessModels(id);
  };

  return (
    <Section title={t("settings.postProcessing.api.title")}>
      <SettingRow title={t("settings.postProcessing.api.provider.title")} description={t("settings.postProcessing.api.provider.description")}>
        <Dropdown
          label={t("settings.postProcessing.api.provider.title")}
          options={providers.map((p) => ({ value: p.id, label: p.label }))}
          selected={providerId}
          disabled={access.isUpdating("post_process_provider_id")}
          onSelect={(id) => void choose(id)}
        />
      </SettingRow>
      {providerId === "apple_intelligence" && appleAvailable === false && (
        <p class="post-process-warning" role="alert">
          {t("settings.postProcessing.api.appleIntelligence.unavailable")}
        </p>
      )}
      {providerId === "custom" && (
        <CommittedInput
          key={`url-${providerId}`}
          title={t("settings.postProcessing.api.baseUrl.title")}
          description={t("settings.postProcessing.api.baseUrl.description")}
          placeholder={t("settings.postProcessing.api.baseUrl.placeholder")}
          stored={provider.base_url}
          type="url"
          busy={access.isUpdating(`post_process_base_url:${providerId}`)}
          onCommit={(value) => void access.updatePostProcessBaseUrl(providerId, value)}
        />
      )}
      <CommittedInput
        key={`key-${providerId}`}
        title={t("settings.postProcessing.api.apiKey.title")}
        description={t("settings.postProcessing.api.apiKey.description")}
        placeholder={t("settings.postProcessing.api.apiKey.placeholder")}
        stored={apiKey}
        type="password"
        busy={access.isUpdating(`post_process_api_key:${providerId}`)}
        onCommit={(value) => void access.updatePostProcessApiKey(providerId, value)}
      />
      <ModelField
        key={`model-${providerId}`}
        providerId={providerId}
        custom={providerId === "custom"}
        stored={model}
        fetched={fetched}
        fetching={access.isUpdating(`post_process_models_fetch:${providerId}`)}
        canFetch={canFetchModels(provider, apiKey)}
        onChoose={(value) => void access.updatePostProcessModel(providerId, value)}
        onRefresh={() => void access.fetchPostProcessModels(providerId)}
      />
    </Section>
  );
}

type CommittedInputProps = {
  title: string;
  description: string;
  placeholder: string;
  stored: string;
  type: "url" | "password";
  busy: boolean;
  onCommit: (value: string) => void;
};

/** A field written when it loses the focus; until then, and after a refusal, the stored value rules. */
function CommittedInput({ title, description, placeholder, stored, type, busy, onCommit }: CommittedInputProps) {
  const [value, setValue] = useState(stored);
  useEffect(() => setValue(stored), [stored]);
  return (
    <SettingRow title={title} description={description} layout="stacked">
      <input
        class="text-input text-input-default"
        type={type}
        value={value}
        placeholder={placeholder}
        aria-label={title}
        disabled={busy}
        autocomplete="off"
        spellcheck={false}
        onInput={(event) => setValue(event.currentTarget.value)}
        onBlur={() => {
          if (value !== stored) onCommit(value.trim());
        }}
      />
    </SettingRow>
  );
}

type ModelFieldProps = {
  providerId: string;
  custom: boolean;
  stored: string;
  fetched: string[];
  fetching: boolean;
  canFetch: boolean;
  onChoose: (model: string) => void;
  onRefresh: () => void;
};

function ModelField({ custom, stored, fetched, fetching, canFetch, onChoose, onRefresh }: ModelFieldProps) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState(stored);
  const [open, setOpen] = useState(false);
  const listId = useId();
  useEffect(() => setTyped(stored), [stored]);
  const options = useMemo(() => modelOptions(fetched, typed === stored ? "" : typed), [fetched, typed, stored]);
  const title = t("settings.postProcessing.api.model.title");
  const pick = (model: string) => {
    setOpen(false);
    setTyped(model);
    if (model !== stored) onChoose(model);
  };
  return (
    <SettingRow
      title={title}
      description={custom ? t("settings.postProcessing.api.model.descriptionCustom") : t("settings.postProcessing.api.model.descriptionDefault")}
      layout="stacked"
    >
      <div class="post-process-model">
        <input
          class="text-input text-input-default"
          role="combobox"
          aria-expanded={open}
          aria-controls={listId}
          aria-label={title}
          value={typed}
          placeholder={
            fetched.length > 0 ? t("settings.postProcessing.api.model.placeholderWithOptions") : t("settings.postProcessing.api.model.placeholderNoOptions")
          }
          spellcheck={false}
          onFocus={() => setOpen(true)}
          onInput={(event) => {
            setTyped(event.currentTarget.value);
            setOpen(true);
          }}
          onKeyDown={(event) => {
            if (event.key === "Enter" && typed.trim() !== "") {
              event.preventDefault();
              pick(typed.trim());
            } else if (event.key === "Escape") {
              setOpen(false);
              setTyped(stored);
            }
          }}
          onBlur={() => setOpen(false)}
        />
        <button
          type="button"
          class="page-button"
          aria-label={t("settings.postProcessing.api.model.refreshModels")}
          title={t("settings.postProcessing.api.model.refreshModels")}
          disabled={!canFetch || fetching}
          onClick={onRefresh}
        >
          ↻
        </button>
        {open && options.length > 0 && (
          <ul id={listId} class="post-process-models" role="listbox">
            {options.map((option) => (
              <li
                key={option.label}
                role="option"
                aria-selected={option.value === stored}
                // Chosen before the field's blur closes the list.
                onMouseDown={(event) => {
                  event.preventDefault();
                  pick(option.value);
                }}
              >
                {option.label}
              </li>
            ))}
          </ul>
        )}
      </div>
    </SettingRow>
  );
}

function PromptGroup({ access }: { access: SettingsAccess }) {
  const { t } = useTranslation();
  const settings = access.settings!;
  const prompts = settings.post_process_prompts;
  const selectedId = settings.post_process_selected_prompt_id;
  const selected = prompts.find((prompt) => prompt.id === selectedId) ?? null;
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);

  /** Runs one prompt change; the settings are read back whatever the answer. */
  const run = async (change: () => Promise<{ status: "ok" | "error"; error?: string }>) => {
    setError(null);
    try {
      const reply = await change();
      if (reply.status === "error") setError(reply.error ?? null);
      return reply.status === "ok";
    } catch (failure) {
      setError(String(failure));
      return false;
    } finally {
      await access.refreshSettings();
    }
  };

  return (
    <Section title={t("settings.postProcessing.prompts.title")}>
      <SettingRow title={t("settings.postProcessing.prompts.selectedPrompt.title")} description={t("settings.postProcessing.prompts.selectedPrompt.description")}>
        <div class="post-process-prompt-pick">
          <Dropdown
            label={t("settings.postProcessing.prompts.selectedPrompt.title")}
            options={prompts.map((prompt) => ({ value: prompt.id, label: prompt.name }))}
            selected={creating ? null : selectedId}
            placeholder={prompts.length === 0 ? t("settings.postProcessing.prompts.noPrompts") : t("settings.postProcessing.prompts.selectPrompt")}
            onSelect={(id) => {
              setCreating(false);
              void run(() => commands.setPostProcessSelectedPrompt(id));
            }}
          />
          <button type="button" class="page-button" disabled={creating} onClick={() => setCreating(true)}>
            {t("settings.postProcessing.prompts.createNew")}
          </button>
        </div>
      </SettingRow>
      {error !== null && (
        <p class="post-process-warning" role="alert">
          {error}
        </p>
      )}
      {creating ? (
        <PromptEditor
          key="new"
          initial={{ id: "", name: "", prompt: "" }}
          onCancel={() => setCreating(false)}
          onSave={async (name, text) => {
            if (await run(() => commands.addPostProcessPrompt(name, text))) setCreating(false);
          }}
        />
      ) : selected ? (
        <PromptEditor
          key={selected.id}
          initial={selected}
          canDelete={prompts.length > 1}
          onSave={(name, text) => run(() => commands.updatePostProcessPrompt(selected.id, name, text))}
          onDelete={() => run(() => commands.deletePostProcessPrompt(selected.id))}
        />
      ) : (
        <p class="post-process-muted">{prompts.length === 0 ? t("settings.postProcessing.prompts.createFirst") : t("settings.postProcessing.prompts.selectToEdit")}</p>
      )}
    </Section>
  );
}

type PromptEditorProps = {
  initial: LLMPrompt;
  onSave: (name: string, text: string) => Promise<unknown>;
  onCancel?: () => void;
  onDelete?: () => Promise<unknown>;
  canDelete?: boolean;
};

function PromptEditor({ initial, onSave, onCancel, onDelete, canDelete = false }: PromptEditorProps) {
  const { t } = useTranslation();
  const [name, setName] = useState(initial.name);
  const [text, setText] = useState(initial.prompt);
  const [busy, setBusy] = useState(false);
  const creating = onCancel !== undefined;
  const act = async (action: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };
  const ready = name.trim() !== "" && text.trim() !== "";
  return (
    <div class="post-process-prompt">
      <label class="post-process-label">
        {t("settings.postProcessing.prompts.promptLabel")}
        <input
          class="text-input text-input-default"
          value={name}
          placeholder={t("settings.postProcessing.prompts.promptLabelPlaceholder")}
          onInput={(event) => setName(event.currentTarget.value)}
        />
      </label>
      <label class="post-process-label">
        {t("settings.postProcessing.prompts.promptInstructions")}
        <textarea
          class="page-textarea"
          rows={5}
          value={text}
          placeholder={t("settings.postProcessing.prompts.promptInstructionsPlaceholder")}
          onInput={(event) => setText(event.currentTarget.value)}
        />
      </label>
      <p class="post-process-muted">
        <Trans i18nKey="settings.postProcessing.prompts.promptTip" components={{ code: (children) => <code>{children}</code> }} />
      </p>
      <div class="post-process-actions">
        {creating ? (
          <>
            <button type="button" class="page-button page-button-primary" disabled={busy || !ready} onClick={() => void act(() => onSave(name.trim(), text))}>
              {t("settings.postProcessing.prompts.createPrompt")}
            </button>
            <button type="button" class="page-button" disabled={busy} onClick={onCancel}>
              {t("settings.postProcessing.prompts.cancel")}
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              class="page-button page-button-primary"
              disabled={busy || !ready || !promptEdited(initial, name.trim(), text)}
              onClick={() => void act(() => onSave(name.trim(), text))}
            >
              {t("settings.postProcessing.prompts.updatePrompt")}
            </button>
            <button type="button" class="page-button page-button-danger" disabled={busy || !canDelete} onClick={() => onDelete && void act(onDelete)}>
              {t("settings.postProcessing.prompts.deletePrompt")}
            </button>
          </>
        )}
      </div>
    </div>
  );
}
