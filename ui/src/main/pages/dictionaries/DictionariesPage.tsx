// Words the proofreading accepts: the term packs the user turns on and the
// user's own word list. Both only stop valid words being flagged; nothing is
// ever corrected into them.
import { useEffect, useId, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type CommandResult, type DictionaryPackInfo } from "../../../shared/ipc/commands";
import { PageFrame, Section, SectionBlock, SettingRow, Switch } from "../../controls";
import "../phrases/pageButtons.css";
import "./dictionaries.css";

const message = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function DictionariesPage() {
  const { t } = useTranslation();
  return (
    <PageFrame title={t("settings.pages.dictionaries.title")} subtitle={t("settings.pages.dictionaries.subtitle")}>
      <PacksGroup />
      <WordsGroup />
    </PageFrame>
  );
}

function PacksGroup() {
  const { t } = useTranslation();
  const [packs, setPacks] = useState<DictionaryPackInfo[] | null>(null);
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [reloading, setReloading] = useState(false);

  useEffect(() => {
    let mounted = true;
    commands.getDictionaryPacks().then(
      (list) => mounted && setPacks(list),
      () => mounted && setPacks([]),
    );
    return () => void (mounted = false);
  }, []);

  const setEnabled = (id: string, enabled: boolean) =>
    setPacks((list) => list?.map((pack) => (pack.id === id ? { ...pack, enabled } : pack)) ?? null);

  const toggle = async (pack: DictionaryPackInfo, enabled: boolean) => {
    setBusy((ids) => new Set(ids).add(pack.id));
    setEnabled(pack.id, enabled);
    let stored = false;
    try {
      stored = (await commands.setDictionaryPackEnabled(pack.id, enabled)).status === "ok";
    } catch {
      stored = false;
    }
    if (!stored) setEnabled(pack.id, pack.enabled);
    setBusy((ids) => {
      const next = new Set(ids);
      next.delete(pack.id);
      return next;
    });
  };

  const reload = async () => {
    setReloading(true);
    try {
      setPacks(await commands.reloadDictionaryPacks());
    } catch {
      // The list shown stays as it was.
    } finally {
      setReloading(false);
    }
  };

  return (
    <Section title={t("settings.dictionaries.group")} description={t("settings.dictionaries.description")}>
      {packs === null ? (
        <SectionBlock>
          <p class="dictionaries-muted">{t("settings.dictionaries.loading")}</p>
        </SectionBlock>
      ) : packs.length === 0 ? (
        <SectionBlock>
          <p class="dictionaries-muted">{t("settings.dictionaries.empty")}</p>
        </SectionBlock>
      ) : (
        packs.map((pack) => <PackRow key={pack.id} pack={pack} busy={busy.has(pack.id)} onToggle={(enabled) => void toggle(pack, enabled)} />)
      )}
      <SectionBlock>
        <div class="dictionaries-actions">
          <button type="button" class="page-button" onClick={() => void commands.openDictionariesFolder().catch(() => {})}>
            {t("settings.dictionaries.openFolder")}
          </button>
          <button type="button" class="page-button" disabled={reloading} onClick={() => void reload()}>
            {reloading ? t("settings.dictionaries.reloading") : t("settings.dictionaries.reload")}
          </button>
        </div>
        <p class="dictionaries-muted dictionaries-hint">{t("settings.dictionaries.hint")}</p>
      </SectionBlock>
    </Section>
  );
}

function PackRow({ pack, busy, onToggle }: { pack: DictionaryPackInfo; busy: boolean; onToggle: (enabled: boolean) => void }) {
  const { t } = useTranslation();
  const titleId = useId();
  return (
    <SettingRow title={pack.label} titleId={titleId} description={t("settings.dictionaries.termCount", { count: pack.term_count })}>
      <Switch checked={pack.enabled} busy={busy} labelledBy={titleId} onChange={onToggle} />
    </SettingRow>
  );
}

function WordsGroup() {
  const { t } = useTranslation();
  const [words, setWords] = useState<string[]>([]);
  const [input, setInput] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);

  const load = () => commands.getCustomDictionaryWords().then(setWords, () => {});
  useEffect(() => void load(), []);

  /** Runs one change of the list; its reply replaces the list, else `failed` decides. */
  const change = async (request: () => Promise<CommandResult<string[]>>, failed: (error: string) => void | Promise<unknown>) => {
    setRunning(true);
    try {
      const reply = await request();
      if (reply.status === "ok") {
        setWords(reply.data);
        return true;
      }
      await failed(reply.error);
    } catch (failure) {
      await failed(message(failure));
    } finally {
      setRunning(false);
    }
    return false;
  };

  const add = async () => {
    const word = input.trim();
    if (word === "" || running) return;
    if (await change(() => commands.addCustomDictionaryWord(word), setError)) setInput("");
  };

  const remove = (word: string) => {
    setWords((list) => list.filter((w) => w !== word));
    // Whatever the program refused, the list shown is read back from it.
    void change(() => commands.removeCustomDictionaryWord(word), () => load());
  };

  return (
    <Section title={t("settings.customDict.group")} description={t("settings.customDict.description")}>
      <SectionBlock>
        <div class="dictionaries-add">
          <input
            class="text-input text-input-default dictionaries-input"
            dir="auto"
            value={input}
            placeholder={t("settings.customDict.placeholder")}
            aria-label={t("settings.customDict.placeholder")}
            aria-invalid={error !== null}
            disabled={running}
            onInput={(event) => {
              setInput(event.currentTarget.value);
              setError(null);
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                void add();
              }
            }}
          />
          <button type="button" class="page-button" disabled={running} onClick={() => void add()}>
            {t("settings.customDict.add")}
          </button>
        </div>
        {error !== null && (
          <p class="dictionaries-error" role="alert">
            {error}
          </p>
        )}
        {words.length === 0 ? (
          <p class="dictionaries-muted">{t("settings.customDict.empty")}</p>
        ) : (
          <ul class="dictionaries-words">
            {words.map((word) => {
              const label = t("settings.customDict.remove", { word });
              return (
                <li key={word}>
                  <button type="button" class="dictionaries-chip" title={label} aria-label={label} disabled={running} onClick={() => remove(word)}>
                    <bdi>{word}</bdi>
                    <span aria-hidden="true">×</span>
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </SectionBlock>
    </Section>
  );
}
