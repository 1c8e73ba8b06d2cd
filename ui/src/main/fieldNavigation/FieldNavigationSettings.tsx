// Moving between the blanks of an inserted phrase: the next, previous and
// clear hotkeys, the spoken commands for each direction, and the auto-jump
// switch. The program checks and stores the spoken commands; the lists shown
// are always the stored ones, so a refused change leaves them as they were.
import { useId, useState } from "preact/hooks";
import { pageBrand } from "../../shared/brand";
import { useTranslation } from "../../shared/i18n/i18n";
import { commands, type CommandResult, type FieldCommandIssue, type FieldCommandsCheck } from "../../shared/ipc/commands";
import { AlertIcon, ChipIcon, MicIcon } from "../icons";
import { Section, ToggleRow } from "../controls";
import { settingsStore, useSettings } from "../settings/useSettings";
import { useSettingsDefaults } from "./useSettingsDefaults";
import { ShortcutEditor } from "../shortcuts/ShortcutEditor";
import { atDefaults, isOneWord, issueText, withAdded, withRemoved, type Direction, type Lists } from "./fieldCommands";
import "./fieldNavigation.css";

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

export function FieldNavigationSettings() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const defaults = useSettingsDefaults();
  const [issues, setIssues] = useState<FieldCommandIssue[]>([]);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const lists: Lists = { next: settings?.field_next_commands ?? [], previous: settings?.field_previous_commands ?? [] };
  const defaultLists: Lists | null = defaults ? { next: defaults.field_next_commands ?? [], previous: defaults.field_previous_commands ?? [] } : null;

  /** Sends one change; the saved flag, with the issues and any failure shown. */
  const save = async (request: () => Promise<CommandResult<FieldCommandsCheck>>): Promise<boolean> => {
    setBusy(true);
    setSaveError(null);
    try {
      const reply = await request();
      if (reply.status === "error") {
        setSaveError(reply.error);
        return false;
      }
      setIssues(reply.data.issues.filter((issue) => issue.severity === "error"));
      if (reply.data.saved) await settingsStore.refreshSettings();
      return reply.data.saved;
    } catch (error) {
      setSaveError(errorText(error));
      return false;
    } finally {
      setBusy(false);
    }
  };

  const send = (next: Lists) => save(() => commands.changeFieldCommandsSetting([...next.next], [...next.previous]));

  return (
    <Section title={t("settings.fields.title")} description={t("settings.fields.intro")}>
      <div class="fields-group">
        <h3 class="fields-heading">{t("settings.fields.headings.next")}</h3>
        <ShortcutEditor bindingId="next_field" />
        <CommandEditor direction="next" commands={lists.next} busy={busy} issues={issues} onAdd={(text) => send(withAdded(lists, "next", text))} onRemove={(command) => void send(withRemoved(lists, "next", command))} />
      </div>
      <div class="fields-group">
        <h3 class="fields-heading">{t("settings.fields.headings.previous")}</h3>
        <ShortcutEditor bindingId="previous_field" />
        <CommandEditor direction="previous" commands={lists.previous} busy={busy} issues={issues} onAdd={(text) => send(withAdded(lists, "previous", text))} onRemove={(command) => void send(withRemoved(lists, "previous", command))} />
      </div>
      <div class="fields-block">
        {saveError !== null && (
          <p class="fields-error" role="alert">
            {t("settings.fields.spoken.saveFailed", { error: saveError })}
          </p>
        )}
        <p class="fields-hint">{t("settings.fields.micHint")}</p>
        <button
          type="button"
          class="small-button"
          disabled={busy || !defaultLists || atDefaults(lists, defaultLists)}
          onClick={() => void save(() => commands.resetFieldCommandsSetting())}
        >
          {t("settings.fields.spoken.reset")}
        </button>
      </div>
      <ShortcutEditor bindingId="clear_fields" />
      <ToggleRow settingKey="field_auto_jump" title={t("settings.fields.autoJump.label")} description={t("settings.fields.autoJump.description")} />
      <div class="fields-explanations">
        <Explanation icon={<MicIcon size={16} />} title={t("settings.fields.voice.title")} body={t("settings.fields.voice.body")} />
        <Explanation icon={<ChipIcon size={16} />} title={t("settings.fields.mic.title")} body={t("settings.fields.mic.body")} />
        <Explanation icon={<AlertIcon size={16} />} title={t("settings.fields.how.title")} body={t("settings.fields.how.body", { appName: pageBrand.name })} />
      </div>
    </Section>
  );
}

type CommandEditorProps = {
  direction: Direction;
  commands: readonly string[];
  busy: boolean;
  issues: readonly FieldCommandIssue[];
  onAdd: (text: string) => Promise<boolean>;
  onRemove: (command: string) => void;
};

function CommandEditor({ direction, commands: list, busy, issues, onAdd, onRemove }: CommandEditorProps) {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const labelId = useId();
  const blank = text.trim() === "";

  const add = async () => {
    if (blank) return;
    if (await onAdd(text)) setText("");
  };

  const errors = issues.filter((issue) => issue.direction === direction).map((issue) => issueText(issue, t)).filter((line): line is string => line !== null);

  return (
    <div class="fields-commands" data-direction={direction}>
      <div id={labelId} class="fields-commands-label">
        {t(direction === "next" ? "settings.fields.spoken.nextLabel" : "settings.fields.spoken.previousLabel")}
      </div>
      {list.length === 0 ? (
        <p class="fields-none">{t("settings.fields.spoken.none")}</p>
      ) : (
        <ul class="fields-chips" aria-labelledby={labelId}>
          {list.map((command, index) => {
            const remove = t("settings.fields.spoken.remove", { command });
            return (
              <li key={`${command}-${index}`} class="fields-chip">
                {isOneWord(command) && (
                  <span class="fields-warning-mark" aria-hidden="true">
                    <AlertIcon size={12} />
                  </span>
                )}
                <bdi class="fields-chip-text">{t("settings.fields.spoken.quoted", { command })}</bdi>
                <button type="button" class="fields-chip-remove" aria-label={remove} title={remove} disabled={busy} onClick={() => onRemove(command)}>
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div class="fields-add">
        <input
          type="text"
          class="text-input text-input-compact"
          dir="auto"
          value={text}
          placeholder={t("settings.fields.spoken.placeholder")}
          aria-labelledby={labelId}
          disabled={busy}
          onInput={(event) => setText(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter") return;
            event.preventDefault();
            event.stopPropagation();
            void add();
          }}
        />
        <button type="button" class="small-button" disabled={busy || blank} onClick={() => void add()}>
          {t("settings.fields.spoken.add")}
        </button>
      </div>
      {errors.map((line, index) => (
        <p key={index} class="fields-error" role="alert">
          {line}
        </p>
      ))}
      {list.some(isOneWord) && (
        <p class="fields-warning">
          <AlertIcon size={12} /> {t("settings.fields.spoken.oneWordWarning")}
        </p>
      )}
    </div>
  );
}

function Explanation({ icon, title, body }: { icon: preact.ComponentChildren; title: string; body: string }) {
  return (
    <div class="fields-explanation">
      <span class="fields-explanation-icon" aria-hidden="true">
        {icon}
      </span>
      <div>
        <div class="fields-explanation-title">{title}</div>
        <p class="fields-explanation-body">{body}</p>
      </div>
    </div>
  );
}
