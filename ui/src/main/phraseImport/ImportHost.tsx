// Where a phrase pack is reviewed before anything reaches the library: the
// full window mounts this host, which fetches the pack the program parked
// (from a link, or a file picked on Home or Phrases) and shows it for the
// user's choices, or shows why the pack was refused.
import { useEffect, useMemo, useState } from "preact/hooks";
import { pageBrand } from "../../shared/brand";
import { useTranslation } from "../../shared/i18n/i18n";
import { commands, type ImportAction, type ImportOutcome, type ImportPreviewItem, type PhraseImportPreview } from "../../shared/ipc/commands";
import { listen } from "../../shared/ipc/core";
import { Modal } from "../controls";
import { showInfoToast } from "../shell/toasts";
import { countFates, defaultAction, droppedAliases, fateOf, parseImportError } from "./importRules";
import { importState, useImportState } from "./importState";
import "./phraseImport.css";

/** Fetches what the program parked: a pack to review, or the last refusal. */
async function fetchPending(): Promise<void> {
  try {
    const reply = await commands.getPendingPhraseImport();
    if (reply.status !== "ok") return;
    if (reply.data.error) importState.fail(reply.data.error);
    else if (reply.data.preview) importState.show(reply.data.preview);
  } catch {
    // The next pending notice asks again.
  }
}

export function PhraseImportHost() {
  const state = useImportState();
  useEffect(() => {
    void fetchPending();
    const registration = listen("phrase-import-pending", () => void fetchPending());
    registration.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => void registration.then((stop) => stop(), () => {});
  }, []);
  if (state.error !== null) return <ImportErrorDialog error={state.error} />;
  if (state.preview) return <ImportDialog key={state.preview.token} preview={state.preview} />;
  return null;
}

/** The user's words for an import error text. */
function useErrorText(): (error: string) => { text: string; detail: string } {
  const { t } = useTranslation();
  return (error) => {
    const { code, detail } = parseImportError(error);
    const host = new URL(pageBrand.urls.phraseSite).host;
    return { text: t(`phraseImport.errors.${code}`, { host }), detail };
  };
}

function ImportErrorDialog({ error }: { error: string }) {
  const { t } = useTranslation();
  const { text, detail } = useErrorText()(error);
  const close = () => importState.clear();
  return (
    <Modal
      open
      title={t("phraseImport.errors.title")}
      closeLabel={t("phraseImport.dialog.close")}
      onOpenChange={(open) => !open && close()}
      footer={
        <button type="button" class="page-button" onClick={close}>
          {t("phraseImport.dialog.close")}
        </button>
      }
    >
      <p class="import-error-text">{text}</p>
      {detail !== "" && (
        <details class="import-error-details">
          <summary>{t("phraseImport.errors.details")}</summary>
          <pre>{detail}</pre>
        </details>
      )}
    </Modal>
  );
}

function outcomeToast(t: ReturnType<typeof useTranslation>["t"], outcome: ImportOutcome): void {
  const notes = [
    ...outcome.renamed.map(([from, to]) => t("phraseImport.result.renamed", { from, to })),
    ...outcome.dropped_aliases.map(([key, alias]) => t("phraseImport.result.droppedAlias", { key, alias })),
  ];
  const title = t("phraseImport.result.done", { added: outcome.added, replaced: outcome.replaced, skipped: outcome.skipped });
  showInfoToast(title, notes.length > 0 ? notes.join(" ") : undefined);
}

function ImportDialog({ preview }: { preview: PhraseImportPreview }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [actions, setActions] = useState<ImportAction[]>(() => preview.items.map(defaultAction));
  const [applying, setApplying] = useState(false);
  const [applyError, setApplyError] = useState<string | null>(null);
  const counts = useMemo(() => countFates(preview.items, actions), [preview, actions]);
  const chosen = counts.add + counts.replace;

  const choose = (index: number, action: ImportAction) => setActions((current) => current.map((a, i) => (i === index ? action : a)));

  const cancel = () => {
    if (applying) return;
    commands.cancelPhraseImport(preview.token).catch(() => {
      // The parked pack is replaced or expires anyway.
    });
    importState.clear();
  };

  const confirm = async () => {
    setApplying(true);
    setApplyError(null);
    const choices = preview.items.map((item, i) => ({ index: item.index, action: actions[i] ?? defaultAction(item) }));
    let reply;
    try {
      reply = await commands.applyPhraseImport(preview.token, choices);
    } catch (error) {
      reply = { status: "error" as const, error: String(error) };
    }
    if (reply.status === "error") {
      setApplying(false);
      setApplyError(reply.error);
      return;
    }
    outcomeToast(t, reply.data);
    importState.clear();
  };

  return (
    <Modal
      open
      title={preview.origin === "file" ? t("phraseImport.dialog.titleFile") : t("phraseImport.dialog.title")}
      description={t("phraseImport.dialog.description", { pack: preview.pack_id, version: preview.pack_version, count: preview.items.length })}
      closeLabel={t("phraseImport.dialog.close")}
      dismissible={!applying}
      closeOnBackdrop={false}
      onOpenChange={(open) => !open && cancel()}
      footer={
        <div class="import-footer">
          <span class="import-summary">{t("phraseImport.dialog.summary", { add: counts.add, replace: counts.replace, skip: counts.skip })}</span>
          <button type="button" class="page-button" disabled={applying} onClick={cancel}>
            {t("phraseImport.dialog.cancel")}
          </button>
          <button type="button" class="page-button page-button-primary" data-import-confirm disabled={applying || chosen === 0} onClick={() => void confirm()}>
            {applying
              ? t("phraseImport.dialog.importing")
              : chosen === 0
                ? t("phraseImport.dialog.confirmNone")
                : t("phraseImport.dialog.confirm", { count: chosen })}
          </button>
        </div>
      }
    >
      <div class="import-dialog">
        {applyError !== null && (
          <p class="import-apply-error" role="alert">
            {errorText(applyError).text}
          </p>
        )}
        <ul class="import-items">
          {preview.items.map((item, i) => (
            <ImportCard key={item.index} item={item} action={actions[i] ?? defaultAction(item)} onChoose={(action) => choose(i, action)} disabled={applying} />
          ))}
        </ul>
      </div>
    </Modal>
  );
}

type CardProps = { item: ImportPreviewItem; action: ImportAction; onChoose: (action: ImportAction) => void; disabled: boolean };

function ImportCard({ item, action, onChoose, disabled }: CardProps) {
  const { t } = useTranslation();
  const fate = fateOf(item, action);
  const dropped = droppedAliases(item, action);
  const quoted = (text: string) => t("phraseImport.dialog.quoted", { text });
  return (
    <li class={`import-card${fate === "skip" ? " import-card-skipped" : ""}`} data-import-item={item.index}>
      <div class="import-card-head">
        <bdi class="import-chip">.{item.key}</bdi>
        <bdi class="import-id">{item.phrase_id}</bdi>
      </div>
      {item.aliases.length > 0 && (
        <div class="import-spoken">
          {t("phraseImport.dialog.spoken")} {item.aliases.map(quoted).join(" ")}
        </div>
      )}
      <div class="import-preview" dir="auto">
        {item.preview}
      </div>
      <div class="import-credit">{t("phraseImport.dialog.credit", { license: item.license, contributor: item.contributor })}</div>
      {dropped.length > 0 && <div class="import-dropped">{t("phraseImport.dialog.droppedAliases", { aliases: dropped.map(quoted).join(", ") })}</div>}
      {item.conflict ? (
        <div class="import-conflict">
          <div class="import-conflict-warning">{t("phraseImport.dialog.conflict", { key: item.key })}</div>
          {item.conflict.existing_preview && <div class="import-yours">{t("phraseImport.dialog.yours", { text: item.conflict.existing_preview })}</div>}
          <div class="import-choices" role="group" aria-label={t("phraseImport.dialog.conflictChoice")}>
            {(
              [
                ["skip", t("phraseImport.dialog.skip"), action === "skip" || action === "import"],
                ["keep_both", t("phraseImport.dialog.keepBoth", { key: item.conflict.keep_both_key }), action === "keep_both"],
                ["replace", t("phraseImport.dialog.replace"), action === "replace"],
              ] as const
            ).map(([value, label, active]) => (
              <button
                key={value}
                type="button"
                class={`import-choice${active ? " import-choice-active" : ""}`}
                aria-pressed={active}
                data-choice={value}
                disabled={disabled}
                onClick={() => onChoose(value)}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
      ) : (
        <label class="import-include">
          <input type="checkbox" checked={action !== "skip"} disabled={disabled} onChange={(event) => onChoose(event.currentTarget.checked ? "import" : "skip")} />
          {t("phraseImport.dialog.include")}
        </label>
      )}
    </li>
  );
}
