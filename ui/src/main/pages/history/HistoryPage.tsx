// The stored dictations, newest first, loaded a page at a time as the user
// scrolls, kept current by the program's history events. Every change shows
// at once and is undone (or the list reloaded) when the program refuses it.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type HistoryEntry } from "../../../shared/ipc/commands";
import { events } from "../../../shared/ipc/events";
import { PageFrame } from "../../controls";
import { showErrorToast } from "../../shell/toasts";
import { AudioPlayer } from "./AudioPlayer";
import { HistoryPager, type PagerState } from "./historyPager";
import { entryTime, type HistoryChange } from "./historyRules";
import "./history.css";

const COPIED_FOR_MS = 2000;

export function HistoryPage() {
  const { t } = useTranslation();
  const [{ entries, loading, hasMore }, setState] = useState<PagerState>({ entries: [], loading: true, hasMore: false });
  const pager = useMemo(() => new HistoryPager((cursor, limit) => commands.getHistoryEntries(cursor, limit), setState), []);
  const marker = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void pager.loadFirst();
    const updates = events.historyUpdatePayload.listen((event) => pager.apply(event.payload as HistoryChange<HistoryEntry> | null));
    updates.catch((error: unknown) => console.warn("Failed to listen for history updates:", error));
    return () => void updates.then((stop) => stop(), () => {});
  }, [pager]);

  // The marker after the list asks for the next page as it comes into view.
  useEffect(() => {
    const target = marker.current;
    if (!target || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((seen) => {
      if (seen.some((entry) => entry.isIntersecting)) void pager.loadMore();
    });
    observer.observe(target);
    return () => observer.disconnect();
  }, [pager, loading, hasMore]);

  const toggleSaved = async (id: number) => {
    const flip = () => pager.edit((now) => now.map((entry) => (entry.id === id ? { ...entry, saved: !entry.saved } : entry)));
    flip();
    try {
      const reply = await commands.toggleHistoryEntrySaved(id);
      if (reply.status === "error") flip();
    } catch (error) {
      console.warn("Failed to toggle the saved mark:", error);
      flip();
    }
  };

  const remove = async (id: number) => {
    pager.edit((now) => now.filter((entry) => entry.id !== id));
    try {
      const reply = await commands.deleteHistoryEntry(id);
      if (reply.status === "error") throw reply.error;
    } catch (error) {
      console.warn("Failed to delete the history entry:", error);
      await pager.loadFirst();
    }
  };

  const openFolder = async () => {
    try {
      const reply = await commands.openRecordingsFolder();
      if (reply.status === "error") throw reply.error;
    } catch (error) {
      console.warn("Failed to open recordings folder:", error);
    }
  };

  return (
    <PageFrame
      title={t("settings.pages.history.title")}
      subtitle={t("settings.pages.history.subtitle")}
      action={
        <button type="button" class="link-button history-folder" onClick={() => void openFolder()}>
          <FolderGlyph />
          {t("settings.history.openFolder")}
        </button>
      }
    >
      {loading ? (
        <p class="history-note">{t("settings.history.loading")}</p>
      ) : (
        <>
          {entries.length === 0 ? (
            <p class="history-note">{t("settings.history.empty")}</p>
          ) : (
            <ul class="history-list" aria-label={t("settings.history.title")}>
              {entries.map((entry) => (
                <HistoryRow key={entry.id} entry={entry} onToggleSaved={() => void toggleSaved(entry.id)} onDelete={() => void remove(entry.id)} />
              ))}
            </ul>
          )}
          <div ref={marker} class="history-more" aria-hidden="true" />
        </>
      )}
    </PageFrame>
  );
}

type HistoryRowProps = { entry: HistoryEntry; onToggleSaved: () => void; onDelete: () => void };

function HistoryRow({ entry, onToggleSaved, onDelete }: HistoryRowProps) {
  const { t, language } = useTranslation();
  const [copied, setCopied] = useState(false);
  const [retrying, setRetrying] = useState(false);
  const text = entry.transcription_text ?? "";
  const blank = text.trim() === "";

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch (error) {
      console.warn("Failed to copy the transcription:", error);
    }
  };

  const retry = async () => {
    setRetrying(true);
    try {
      const reply = await commands.retryHistoryEntryTranscription(entry.id);
      if (reply.status === "error") throw reply.error;
    } catch (error) {
      console.warn("Failed to re-transcribe:", error);
      showErrorToast(t("settings.history.retranscribeError"));
    } finally {
      setRetrying(false);
    }
  };

  const saveLabel = entry.saved ? t("settings.history.unsave") : t("settings.history.save");
  return (
    <li class="history-row" data-entry={entry.id}>
      <div class="history-row-head">
        <span class="history-row-time">{entryTime(entry.timestamp, language)}</span>
        <div class="history-row-actions">
          <button type="button" class="icon-button" aria-label={t("settings.history.copyToClipboard")} title={t("settings.history.copyToClipboard")} disabled={blank || retrying} onClick={() => void copy()}>
            {copied ? <CheckGlyph /> : <CopyGlyph />}
          </button>
          <button type="button" class={`icon-button${entry.saved ? " history-saved" : ""}`} aria-label={saveLabel} title={saveLabel} aria-pressed={entry.saved} disabled={retrying} onClick={onToggleSaved}>
            <StarGlyph filled={entry.saved} />
          </button>
          <button type="button" class="icon-button" aria-label={t("settings.history.retranscribe")} title={t("settings.history.retranscribe")} disabled={retrying} onClick={() => void retry()}>
            <RetryGlyph spinning={retrying} />
          </button>
          <button type="button" class="icon-button" aria-label={t("settings.history.delete")} title={t("settings.history.delete")} disabled={retrying} onClick={onDelete}>
            <TrashGlyph />
          </button>
        </div>
      </div>
      {retrying ? (
        <p class="history-row-text history-row-pending">{t("settings.history.transcribing")}</p>
      ) : blank ? (
        <p class="history-row-text history-row-failed">{t("settings.history.transcriptionFailed")}</p>
      ) : (
        <p class="history-row-text" dir="auto">
          {text}
        </p>
      )}
      <AudioPlayer fileName={entry.file_name} />
    </li>
  );
}

const Glyph = ({ children, class: extra }: { children: preact.ComponentChildren; class?: string }) => (
  <svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" class={extra}>
    {children}
  </svg>
);
const CopyGlyph = () => (
  <Glyph>
    <rect x="9" y="9" width="12" height="12" rx="2" />
    <path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1" />
  </Glyph>
);
const CheckGlyph = () => (
  <Glyph>
    <path d="M5 12.5l4.5 4.5L19 7" />
  </Glyph>
);
const StarGlyph = ({ filled }: { filled: boolean }) => (
  <svg width="15" height="15" viewBox="0 0 24 24" fill={filled ? "currentColor" : "none"} stroke="currentColor" stroke-width="2" stroke-linejoin="round" aria-hidden="true">
    <path d="M12 3l2.8 5.8 6.2.9-4.5 4.4 1 6.2L12 17.4 6.5 20.3l1-6.2L3 9.7l6.2-.9z" />
  </svg>
);
const RetryGlyph = ({ spinning }: { spinning: boolean }) => (
  <Glyph class={spinning ? "animate-spin" : undefined}>
    <path d="M20 11a8 8 0 1 0-2.3 5.7" />
    <path d="M20 4v7h-7" />
  </Glyph>
);
const TrashGlyph = () => (
  <Glyph>
    <path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3" />
  </Glyph>
);
const FolderGlyph = () => (
  <Glyph>
    <path d="M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z" />
  </Glyph>
);
