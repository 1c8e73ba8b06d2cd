// The offline language models of editions with AI chat: the catalogue to
// download, use and delete models from, and the model quick transforms use
// with its reasoning switch.
import { useEffect, useId, useState } from "preact/hooks";
import { commands, type CommandResult, type LlmModelInfo, type LocalModelInfo } from "../../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../../shared/ipc/core";
import { Dropdown, Section, SettingRow, Switch } from "../../controls";
import { formatModelSize } from "./cleanupText";

const TRANSFORM_ROLE = "transform";

const message = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** Listens for each named event while mounted. */
function useEvents(handlers: Record<string, (payload: unknown) => void>): void {
  useEffect(() => {
    const registrations: Promise<UnlistenFn>[] = Object.entries(handlers).map(([event, handler]) =>
      listen<string, unknown>(event, (record) => handler(record.payload)),
    );
    for (const registration of registrations) registration.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => {
      for (const registration of registrations) void registration.then((stop) => stop(), () => {});
    };
  }, []);
}

const idOf = (payload: unknown): string | undefined =>
  typeof payload === "string" ? payload : typeof payload === "object" && payload !== null ? (payload as { model_id?: string }).model_id : undefined;

export function OfflineModelGroup() {
  const [models, setModels] = useState<LlmModelInfo[] | null>(null);
  const [progress, setProgress] = useState<Record<string, number>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const load = () => commands.listLlmModels().then(setModels, () => setModels((current) => current ?? []));
  useEffect(() => void load(), []);

  const settle = (id: string | undefined, error?: string) => {
    if (!id) return;
    setProgress(({ [id]: _gone, ...rest }) => rest);
    if (error !== undefined) setErrors((current) => ({ ...current, [id]: error }));
    void load();
  };
  useEvents({
    "llm-download-progress": (payload) => {
      const { model_id, percentage } = payload as { model_id: string; percentage: number };
      setProgress((current) => ({ ...current, [model_id]: percentage }));
    },
    "llm-download-complete": (payload) => settle(idOf(payload)),
    "llm-download-failed": (payload) => settle(idOf(payload), (payload as { error?: string }).error ?? ""),
    "llm-download-cancelled": (payload) => settle(idOf(payload)),
    "llm-models-updated": () => void load(),
  });

  /** Runs one request of a card; its error is shown under the card. */
  const act = async (id: string, request: () => Promise<CommandResult<null>>): Promise<boolean> => {
    setErrors(({ [id]: _cleared, ...rest }) => rest);
    let error: string | null = null;
    try {
      const reply = await request();
      if (reply.status === "error") error = reply.error;
    } catch (failure) {
      error = message(failure);
    }
    if (error !== null) setErrors((current) => ({ ...current, [id]: error }));
    void load();
    return error === null;
  };

  const download = async (id: string) => {
    setProgress((current) => ({ ...current, [id]: 0 }));
    if (!(await act(id, () => commands.downloadLlmModel(id)))) setProgress(({ [id]: _gone, ...rest }) => rest);
  };

  return (
    <Section title="Offline AI model" description="Language models that run on this computer for chat and quick transforms.">
      {models === null ? (
        <p class="cleanup-muted">Loading models…</p>
      ) : (
        <ul class="cleanup-models">
          {models.map((model) => {
            const downloading = progress[model.id];
            return (
              <li key={model.id} class="cleanup-model" data-model={model.id}>
                <div class="cleanup-model-head">
                  <span class="cleanup-model-name">{model.name}</span>
                  <span class="cleanup-muted">
                    {model.params} · {formatModelSize(model.size_bytes)}
                  </span>
                  {model.recommended && <span class="cleanup-badge cleanup-badge-accent">Recommended</span>}
                  <span class={`cleanup-badge${model.commercial_ok ? "" : " cleanup-badge-warn"}`} title={model.commercial_ok ? undefined : "Not for commercial use"}>
                    {model.license}
                  </span>
                </div>
                {model.note && <p class="cleanup-muted">{model.note}</p>}
                {downloading !== undefined && <progress class="cleanup-model-progress" max={100} value={downloading} />}
                <div class="cleanup-model-actions">
                  {model.downloaded ? (
                    <>
                      <label class="cleanup-model-use">
                        <input type="radio" name="offline-model" checked={model.active} onChange={() => void act(model.id, () => commands.selectLlmModel(model.id))} />
                        Use
                      </label>
                      <button type="button" class="page-button page-button-quiet" onClick={() => void act(model.id, () => commands.deleteLlmModel(model.id))}>
                        Delete
                      </button>
                    </>
                  ) : downloading !== undefined ? (
                    <button type="button" class="page-button" onClick={() => void act(model.id, () => commands.cancelLlmDownload(model.id))}>
                      Cancel
                    </button>
                  ) : (
                    <button type="button" class="page-button" onClick={() => void download(model.id)}>
                      Download
                    </button>
                  )}
                </div>
                {errors[model.id] && (
                  <p class="cleanup-model-error" role="alert">
                    {errors[model.id]}
                  </p>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

export function TransformsModelGroup() {
  const [path, setPath] = useState<string | null>(null);
  const [locals, setLocals] = useState<LocalModelInfo[]>([]);
  const [reasoning, setReasoning] = useState<boolean | null>(null);
  const [writing, setWriting] = useState(false);
  const reasonId = useId();

  useEffect(() => {
    let mounted = true;
    commands.getTaskModel(TRANSFORM_ROLE).then((p) => mounted && setPath(p), () => mounted && setPath(""));
    commands.listLocalModels().then((list) => mounted && setLocals(list), () => {});
    commands.getTransformReasoning().then((on) => mounted && setReasoning(on), () => mounted && setReasoning(false));
    return () => void (mounted = false);
  }, []);

  const choose = async (next: string) => {
    try {
      const reply = await commands.setTaskModel(TRANSFORM_ROLE, next);
      if (reply.status === "ok") setPath(next);
    } catch {
      // The choice shown stays the stored one.
    }
  };

  const toggleReasoning = async (on: boolean) => {
    const before = reasoning;
    setReasoning(on);
    setWriting(true);
    try {
      if ((await commands.setTransformReasoning(on)).status === "error") setReasoning(before);
    } catch {
      setReasoning(before);
    } finally {
      setWriting(false);
    }
  };

  return (
    <Section title="Transforms model" description="The model quick transforms on the review card use.">
      <SettingRow title="Model for transforms">
        <Dropdown
          label="Model for transforms"
          options={[{ value: "", label: "Same as chat model" }, ...locals.map((model) => ({ value: model.path, label: model.name }))]}
          selected={path}
          disabled={path === null}
          onSelect={(value) => void choose(value)}
        />
      </SettingRow>
      <SettingRow title="Let the transforms model reason" titleId={reasonId}>
        <Switch checked={reasoning ?? false} busy={writing} disabled={reasoning === null} labelledBy={reasonId} onChange={(on) => void toggleReasoning(on)} />
      </SettingRow>
    </Section>
  );
}
