// The phrase library's editor: a searchable list beside the selected phrase,
// saved by itself a moment after the user stops typing, and below them the
// switches of the typed-trigger expander.
import { useEffect, useId, useMemo, useRef, useState } from "preact/hooks";
import { pageBrand } from "../../../shared/brand";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type PhraseIssue, type PhraseRecord } from "../../../shared/ipc/commands";
import { listen } from "../../../shared/ipc/core";
import { KeyCombo } from "../../../shared/overlayView/KeyCap";
import { bindingKeycaps } from "../../../shared/overlayView/hotkeys";
import { Modal, PageFrame, Section, SettingRow, Switch } from "../../controls";
import { AlertIcon, LoaderIcon } from "../../icons";
import { FieldNavigationSettings } from "../../fieldNavigation/FieldNavigationSettings";
import { browsePhraseSite, importPackFile } from "../../phraseImport/entryPoints";
import { useSettings } from "../../settings/useSettings";
import { showErrorToast } from "../../shell/toasts";
import { NEW, PhraseLibrary, type LibraryView, type SaveState } from "./phraseLibrary";
import { hasPhraseIntent, takePhraseIntent } from "./phraseIntent";
import { countFields, fieldSegments, matchesQuery, orderPhrases, phraseLabel, rowAfterRemoval, stripLeadingDots, triggerText, type PhraseDraft } from "./phraseRules";
import "./pageButtons.css";
import "./phrases.css";

/** The library the page edits, kept for the page load so drafts outlast leaving the section. */
export const phraseLibrary = new PhraseLibrary(commands);

const TYPED_TRIGGERS_ID = "phrases-typed-triggers";
const FIELD_NAVIGATION_ID = "phrases-field-navigation";
const KEY_INPUT_ID = "phrase-key-input";
const ROWS_ID = "phrase-rows";
const EMPTY_ID = "phrases-empty";
const rowId = (key: string) => `phrase-row-${key}`;
const WIDE = "(min-width: 1000px)";

function useLibrary(): LibraryView {
  const [view, setView] = useState(phraseLibrary.view);
  useEffect(() => {
    setView(phraseLibrary.view);
    return phraseLibrary.subscribe(setView);
  }, []);
  return view;
}

/** Moves focus to an anchored block and brings it into view. */
function reveal(id: string): void {
  const block = document.getElementById(id);
  block?.scrollIntoView({ behavior: "smooth", block: "start" });
  block?.focus({ preventScroll: true });
}

export function PhrasesPage() {
  const { t, language } = useTranslation();
  const view = useLibrary();
  const [query, setQuery] = useState("");
  const [confirming, setConfirming] = useState<string | null>(null);
  // Where the focus goes once a deleted phrase's row and editor are gone (a row's key, or null for the list).
  const [focusAfterDelete, setFocusAfterDelete] = useState<{ row: string | null } | null>(null);

  useEffect(() => {
    void phraseLibrary.load();
    const registration = listen("phrases-changed", () => void phraseLibrary.load());
    registration.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => {
      void registration.then((stop) => stop(), () => {});
      phraseLibrary.flushAll();
    };
  }, []);

  const ordered = useMemo(() => (view.phrases ? orderPhrases(view.phrases) : []), [view.phrases]);
  const shown = useMemo(() => ordered.filter((phrase) => matchesQuery(phrase, query, language)), [ordered, query, language]);

  const select = (key: string) => {
    phraseLibrary.select(key);
    if (key !== NEW) requestAnimationFrame(() => document.getElementById(rowId(key))?.scrollIntoView({ block: "nearest" }));
  };
  const startNew = () => {
    phraseLibrary.startNew();
    setQuery("");
    requestAnimationFrame(() => document.getElementById(KEY_INPUT_ID)?.focus());
  };

  // A request left by Home, taken once the library is known.
  useEffect(() => {
    if (!view.phrases || !hasPhraseIntent()) return;
    const intent = takePhraseIntent();
    if (intent?.kind === "new") startNew();
    else if (intent?.kind === "edit" && view.phrases.some((phrase) => phrase.id === intent.id)) {
      setQuery("");
      select(String(intent.id));
    }
  }, [view.phrases]);

  useEffect(() => {
    if (view.phrases && !hasPhraseIntent()) phraseLibrary.keepValidSelection(ordered);
  }, [view.phrases, view.selected, ordered]);

  const newDraft = view.drafts.get(NEW);
  const empty = view.phrases !== null && view.phrases.length === 0 && !newDraft;
  const rowKeys = [...(newDraft ? [NEW] : []), ...shown.map((phrase) => String(phrase.id))];

  // The delete button went with the editor: without this the focus would fall
  // to the page's body, and a keyboard user would start again from the top.
  useEffect(() => {
    if (!focusAfterDelete) return;
    const row = focusAfterDelete.row === null ? null : document.querySelector<HTMLElement>(`#${rowId(focusAfterDelete.row)} .phrase-row-main`);
    (row ?? document.getElementById(ROWS_ID) ?? document.getElementById(EMPTY_ID))?.focus();
    setFocusAfterDelete(null);
  }, [focusAfterDelete]);

  return (
    <div class="phrases-page">
      <PageFrame
        title={t("phrases.title")}
        subtitle={t("phrases.subtitle")}
        action={
          <button type="button" class="page-button page-button-primary" onClick={startNew}>
            {t("phrases.new")}
          </button>
        }
      >
        {view.loadError !== null && (
          <p class="phrases-load-error" role="alert">
            {t("phrases.loadFailed", { error: view.loadError })}
          </p>
        )}
        {view.phrases === null && view.loadError === null && <p class="phrases-loading">{t("phrases.loading")}</p>}
        {empty ? (
          <EmptyLibrary onNew={startNew} />
        ) : (
          (view.phrases !== null || newDraft) && (
            <div class="phrases-grid">
              <PhraseList
                view={view}
                shown={shown}
                total={view.phrases?.length ?? 0}
                query={query}
                onQuery={setQuery}
                onSelect={select}
              />
              {view.selected !== null ? (
                <PhraseEditor key={view.selected} id={view.selected} view={view} onDelete={() => setConfirming(view.selected)} />
              ) : (
                <div class="phrase-editor phrase-editor-empty" />
              )}
            </div>
          )
        )}
        <TypedTriggers />
        <div id={FIELD_NAVIGATION_ID} class="phrases-anchor" tabIndex={-1}>
          <FieldNavigationSettings />
        </div>
      </PageFrame>
      {confirming !== null && (
        <DeleteDialog
          id={confirming}
          view={view}
          ordered={ordered}
          onClose={() => setConfirming(null)}
          onDeleted={() => setFocusAfterDelete({ row: rowAfterRemoval(rowKeys, confirming) })}
        />
      )}
    </div>
  );
}

function EmptyLibrary({ onNew }: { onNew: () => void }) {
  const { t } = useTranslation();
  return (
    <div id={EMPTY_ID} class="phrases-empty" tabIndex={-1}>
      <h2>{t("phrases.empty.title")}</h2>
      <p>{t("phrases.empty.body")}</p>
      <div class="phrases-empty-actions">
        <button type="button" class="page-button page-button-primary" onClick={onNew}>
          {t("phrases.empty.new")}
        </button>
        <button type="button" class="page-button" onClick={() => void importPackFile()}>
          {t("phrases.empty.import")}
        </button>
        <button type="button" class="page-button" onClick={browsePhraseSite}>
          {t("phrases.library.browse")}
        </button>
      </div>
    </div>
  );
}

type ListProps = {
  view: LibraryView;
  shown: PhraseRecord[];
  total: number;
  query: string;
  onQuery: (query: string) => void;
  onSelect: (key: string) => void;
};

function PhraseList({ view, shown, total, query, onQuery, onSelect }: ListProps) {
  const { t } = useTranslation();
  const newDraft = view.drafts.get(NEW);
  const searching = query.trim() !== "";
  const favourite = async (phrase: PhraseRecord) => {
    const error = await phraseLibrary.toggleFavorite(phrase.id);
    if (error !== null) showErrorToast(t("phrases.library.favoriteFailed", { error }));
  };
  return (
    <div class="phrase-list">
      <input
        type="search"
        class="text-input phrase-search"
        dir="auto"
        value={query}
        placeholder={t("phrases.search.placeholder")}
        aria-label={t("phrases.search.label")}
        onInput={(event) => onQuery(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && query !== "") {
            event.preventDefault();
            onQuery("");
          }
        }}
      />
      <div class="phrase-list-head">
        <span>{t("phrases.library.label")}</span>
        <span aria-live="polite">{searching ? t("phrases.library.filtered", { shown: shown.length, count: total }) : t("phrases.library.count", { count: total })}</span>
      </div>
      <ul id={ROWS_ID} class="phrase-rows" tabIndex={-1} aria-label={t("phrases.library.listLabel")}>
        {newDraft && (
          <li id={rowId(NEW)} class={`phrase-row${view.selected === NEW ? " phrase-row-selected" : ""}`}>
            <button type="button" class="phrase-row-main" aria-current={view.selected === NEW} onClick={() => onSelect(NEW)}>
              {newDraft.key.trim() !== "" && <bdi class="phrase-row-trigger">.{newDraft.key.trim()}</bdi>}
              <bdi class="phrase-row-label">{newDraft.title.trim() || t("phrases.library.newDraft")}</bdi>
              <span class="phrase-row-unsaved">{t("phrases.library.unsaved")}</span>
            </button>
          </li>
        )}
        {shown.map((phrase) => {
          const key = String(phrase.id);
          const trigger = triggerText(phrase);
          const label = phraseLabel(phrase);
          const name = trigger || label;
          return (
            <li key={key} id={rowId(key)} class={`phrase-row${view.selected === key ? " phrase-row-selected" : ""}`}>
              <button type="button" class="phrase-row-main" aria-current={view.selected === key} onClick={() => onSelect(key)}>
                {trigger && <bdi class="phrase-row-trigger">{trigger}</bdi>}
                <bdi class="phrase-row-label">{label || t("phrases.library.untitled")}</bdi>
                {phraseLibrary.isUnsaved(key) && <span class="phrase-row-unsaved">{t("phrases.library.unsaved")}</span>}
              </button>
              <button
                type="button"
                class={`phrase-star${phrase.favorite ? " phrase-star-on" : ""}`}
                aria-pressed={phrase.favorite}
                aria-label={phrase.favorite ? t("phrases.library.unfavorite", { name }) : t("phrases.library.favorite", { name })}
                onClick={() => void favourite(phrase)}
              >
                <StarIcon filled={phrase.favorite} />
              </button>
            </li>
          );
        })}
      </ul>
      {searching && shown.length === 0 && <p class="phrase-no-match">{t("phrases.library.noMatch", { query })}</p>}
      <div class="phrase-list-links">
        <button type="button" class="link-button" onClick={() => void importPackFile()}>
          {t("phrases.library.import")}
        </button>
        <button type="button" class="link-button" onClick={browsePhraseSite}>
          {t("phrases.library.browse")}
        </button>
      </div>
    </div>
  );
}

function StarIcon({ filled }: { filled: boolean }) {
  return (
    <svg width="15" height="15" viewBox="0 0 24 24" aria-hidden="true" fill={filled ? "currentColor" : "none"} stroke="currentColor" stroke-width="1.8" stroke-linejoin="round">
      <path d="M12 3.5l2.6 5.3 5.9.9-4.2 4.1 1 5.8L12 16.9l-5.3 2.7 1-5.8-4.2-4.1 5.9-.9z" />
    </svg>
  );
}

function statusText(t: ReturnType<typeof useTranslation>["t"], state: SaveState | undefined, isNew: boolean): { text: string; warning: boolean; busy: boolean } | null {
  if (!state) return isNew ? null : { text: t("phrases.editor.status.saved"), warning: false, busy: false };
  switch (state.kind) {
    case "pending":
    case "saving":
      return { text: t("phrases.editor.status.saving"), warning: false, busy: true };
    case "failed":
      return { text: t("phrases.editor.status.failed", { error: state.error }), warning: true, busy: false };
    default:
      return { text: t(`phrases.editor.status.${state.kind}`), warning: true, busy: false };
  }
}

function issueText(t: ReturnType<typeof useTranslation>["t"], issue: PhraseIssue): string {
  return t(`phrases.editor.issues.${issue.kind}`, { trigger: issue.trigger, detail: issue.detail ?? "" });
}

function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => window.matchMedia(WIDE).matches);
  useEffect(() => {
    const media = window.matchMedia(WIDE);
    const follow = () => setWide(media.matches);
    media.addEventListener("change", follow);
    return () => media.removeEventListener("change", follow);
  }, []);
  return wide;
}

function PhraseEditor({ id, view, onDelete }: { id: string; view: LibraryView; onDelete: () => void }) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const titleId = useId();
  const draft = view.drafts.get(id) ?? phraseLibrary.draftFor(id);
  const isNew = id === NEW;
  const issues = view.issues.get(id) ?? [];
  const errors = issues.filter((issue) => issue.severity === "error");
  const keyInvalid = errors.some((issue) => issue.kind === "key_spaces" || issue.kind === "duplicate_key");
  const sayInvalid = errors.some((issue) => issue.kind !== "key_spaces" && issue.kind !== "duplicate_key");
  const status = statusText(t, view.states.get(id), isNew);
  const edit = (field: keyof PhraseDraft) => (value: string) => phraseLibrary.edit(id, field, value);
  const firstLine = draft.expansion.split(/\r?\n/)[0]?.trim() ?? "";
  const heading = draft.title.trim() || firstLine || t("phrases.editor.titlePlaceholder");

  const wide = useWideWindow();
  const [previewChoice, setPreviewChoice] = useState<boolean | null>(null);
  const previewOpen = previewChoice ?? wide;
  const fields = countFields(draft.expansion);
  const nextBinding = settings?.bindings?.next_field?.current_binding ?? "";
  const spokenNext = settings?.field_next_commands?.[0];

  return (
    <section class="phrase-editor" aria-labelledby={titleId}>
      <h2 id={titleId} class="sr-only">
        {heading}
      </h2>
      <div class="phrase-editor-top">
        <input
          class="phrase-title-input"
          dir="auto"
          value={draft.title}
          maxLength={120}
          placeholder={firstLine || t("phrases.editor.titlePlaceholder")}
          aria-label={t("phrases.editor.titleLabel")}
          onInput={(event) => edit("title")(event.currentTarget.value)}
        />
        <div class={`phrase-status${status?.warning ? " phrase-status-warning" : ""}`} role="status" aria-live="polite" title={status?.warning ? status.text : undefined}>
          {status && (
            <>
              {status.busy ? <LoaderIcon size={14} class="phrase-spin" /> : status.warning ? <AlertIcon size={14} /> : <CheckIcon />}
              <span class="phrase-status-text">{status.text}</span>
            </>
          )}
        </div>
        <button type="button" class="page-button page-button-quiet" onClick={onDelete}>
          {isNew ? t("phrases.editor.discard") : t("phrases.editor.delete")}
        </button>
      </div>

      <div class="phrase-triggers">
        <label class="phrase-field phrase-field-key">
          <span class="phrase-field-name">{t("phrases.editor.type")}</span>
          {/* The trigger is typed as it shows: its dot, then its key. */}
          <span class={`phrase-key-box${keyInvalid ? " phrase-invalid" : ""}`} dir="ltr">
            <span aria-hidden="true">.</span>
            <input
              id={KEY_INPUT_ID}
              dir="auto"
              value={draft.key}
              placeholder={t("phrases.editor.typePlaceholder")}
              aria-label={t("phrases.editor.typeLabel")}
              aria-invalid={keyInvalid}
              spellcheck={false}
              onInput={(event) => {
                const input = event.currentTarget;
                const value = stripLeadingDots(input.value);
                if (value !== input.value) input.value = value;
                edit("key")(value);
              }}
            />
          </span>
        </label>
        <label class="phrase-field phrase-field-say">
          <span class="phrase-field-name">{t("phrases.editor.say")}</span>
          <input
            class={sayInvalid ? "phrase-invalid" : undefined}
            dir="auto"
            value={draft.aliasesText}
            placeholder={t("phrases.editor.sayPlaceholder")}
            aria-label={t("phrases.editor.sayLabel")}
            aria-invalid={sayInvalid}
            onInput={(event) => edit("aliasesText")(event.currentTarget.value)}
          />
        </label>
      </div>
      <ul class="phrase-issues" aria-live="polite">
        {issues.map((issue, i) => (
          <li key={i} class={issue.severity === "error" ? "phrase-issue-error" : "phrase-issue-warning"}>
            {issueText(t, issue)}
          </li>
        ))}
      </ul>
      {settings && !settings.experimental_typed_expander && draft.key.trim() !== "" && (
        <p class="phrase-typed-off">
          {t("phrases.editor.typedOff")}{" "}
          <button type="button" class="link-button" onClick={() => reveal(TYPED_TRIGGERS_ID)}>
            {t("phrases.editor.typedOffAction")}
          </button>
        </p>
      )}

      <label class="phrase-field-name" for={`${titleId}-expansion`}>
        {t("phrases.editor.expansion")}
      </label>
      <ExpansionInput id={`${titleId}-expansion`} value={draft.expansion} onInput={edit("expansion")} />
      <div class="phrase-hint">
        <span>{fields > 0 ? t("phrases.editor.hintFields") : t("phrases.editor.hintNoFields")}</span>
        <button type="button" class="link-button" aria-expanded={previewOpen} onClick={() => setPreviewChoice(!previewOpen)}>
          {t("phrases.editor.previewToggle")}
        </button>
      </div>
      {previewOpen && (
        <div class="phrase-preview">
          <div class="phrase-preview-head">
            <span>{t("phrases.editor.previewTitle")}</span>
            <span>{t("phrases.editor.fields", { count: fields })}</span>
          </div>
          {draft.expansion.trim() === "" ? (
            <p class="phrase-preview-empty">{t("phrases.editor.previewEmpty")}</p>
          ) : (
            <div class="phrase-preview-text" dir="auto">
              <Marked text={draft.expansion.trim()} />
            </div>
          )}
        </div>
      )}
      <div class="phrase-footer">
        <span>{t("phrases.editor.nextField")}</span>
        {nextBinding ? <KeyCombo keys={bindingKeycaps(nextBinding)} size="sm" /> : <span class="phrase-muted">{t("phrases.editor.noHotkey")}</span>}
        {spokenNext && <bdi class="phrase-muted">{t("phrases.editor.quoted", { text: spokenNext })}</bdi>}
        <button type="button" class="link-button" aria-label={t("phrases.editor.editFieldNavLabel")} onClick={() => reveal(FIELD_NAVIGATION_ID)}>
          {t("phrases.editor.editFieldNav")}
        </button>
      </div>
    </section>
  );
}

function CheckIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
      <path d="M5 12.5l4.5 4.5L19 7.5" />
    </svg>
  );
}

/** The text with its fields highlighted; every piece is plain text. */
function Marked({ text }: { text: string }) {
  return (
    <>
      {fieldSegments(text).map((segment, i) =>
        segment.field ? (
          <mark key={i} class="phrase-field-marker">
            {segment.text}
          </mark>
        ) : (
          segment.text
        ),
      )}
    </>
  );
}

/**
 * The expansion's text area over a copy of its text that highlights the
 * fields. The copy gives the pair its height; the text area's own glyphs turn
 * transparent while the copy shows, so the caret and selection stay its own.
 */
function ExpansionInput({ id, value, onInput }: { id: string; value: string; onInput: (value: string) => void }) {
  const { t } = useTranslation();
  const [composing, setComposing] = useState(false);
  const mirrored = value !== "" && !composing;
  const mirror = useRef<HTMLDivElement>(null);
  return (
    <div class={`phrase-expansion${mirrored ? " phrase-expansion-mirrored" : ""}`}>
      <div ref={mirror} class="phrase-expansion-mirror" aria-hidden="true" dir="auto">
        <Marked text={value} />
        {value.endsWith("\n") ? " " : ""}
      </div>
      <textarea
        id={id}
        class="phrase-expansion-input"
        dir="auto"
        value={value}
        placeholder={t("phrases.editor.expansionPlaceholder")}
        spellcheck
        onInput={(event) => onInput(event.currentTarget.value)}
        onCompositionStart={() => setComposing(true)}
        onCompositionEnd={() => setComposing(false)}
        onScroll={(event) => {
          if (mirror.current) mirror.current.scrollTop = event.currentTarget.scrollTop;
        }}
      />
    </div>
  );
}

function TypedTriggers() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const expanderId = useId();
  const soundId = useId();
  const expanderOn = settings?.experimental_typed_expander ?? false;
  return (
    <div id={TYPED_TRIGGERS_ID} class="phrases-anchor" tabIndex={-1}>
      <Section title={t("phrases.settings.typed")}>
        <SettingRow
          title={`Typed text expander (${pageBrand.name})`}
          titleId={expanderId}
          description="Monitors your typing in any app and expands your dot-triggers (e.g. type “.fu” → your saved phrase), using the same library as spoken triggers. Windows only for now. Off by default — it watches your keyboard, so enable it only if you want typed expansion."
        >
          <Switch
            checked={expanderOn}
            busy={isUpdating("experimental_typed_expander")}
            disabled={!settings}
            labelledBy={expanderId}
            onChange={(checked) => void updateSetting("experimental_typed_expander", checked)}
          />
        </SettingRow>
        {expanderOn && (
          <SettingRow
            title={`Play a ding on expansion (${pageBrand.name})`}
            titleId={soundId}
            description="Play a short confirmation sound each time the typed expander replaces a trigger. Uses your selected output device and feedback volume."
          >
            <Switch
              checked={settings?.typed_expander_sound ?? true}
              busy={isUpdating("typed_expander_sound")}
              labelledBy={soundId}
              onChange={(checked) => void updateSetting("typed_expander_sound", checked)}
            />
          </SettingRow>
        )}
      </Section>
    </div>
  );
}

type DeleteProps = { id: string; view: LibraryView; ordered: PhraseRecord[]; onClose: () => void; onDeleted: () => void };

function DeleteDialog({ id, view, ordered, onClose, onDeleted }: DeleteProps) {
  const { t } = useTranslation();
  const cancel = useRef<HTMLButtonElement>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const isNew = id === NEW;
  const phrase = view.phrases?.find((p) => String(p.id) === id);
  const name = phrase ? triggerText(phrase) || phraseLabel(phrase) : "";
  const confirm = async () => {
    setBusy(true);
    const failed = await phraseLibrary.remove(id, ordered);
    setBusy(false);
    if (failed !== null) setError(t("phrases.delete.failed", { error: failed }));
    else {
      onClose();
      onDeleted();
    }
  };
  return (
    <Modal
      open
      title={isNew ? t("phrases.delete.titleNew") : t("phrases.delete.title", { name })}
      description={isNew ? t("phrases.delete.bodyNew") : t("phrases.delete.body")}
      closeLabel={t("phrases.delete.close")}
      initialFocus={cancel}
      onOpenChange={(open) => !open && onClose()}
      footer={
        <>
          <button ref={cancel} type="button" class="page-button" onClick={onClose}>
            {t("phrases.delete.cancel")}
          </button>
          <button type="button" class="page-button page-button-danger" disabled={busy} onClick={() => void confirm()}>
            {isNew ? t("phrases.delete.confirmNew") : t("phrases.delete.confirm")}
          </button>
        </>
      }
    >
      {error !== null && (
        <p class="phrase-delete-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
