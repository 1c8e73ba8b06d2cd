// Home answers at a glance: can I dictate now, which phrases do I use most,
// and what did I dictate last. It only reads; changes happen on the pages it
// links to. Each reader drops replies older than its latest request, and
// bursts of events are waited out before reading again.
import { useEffect, useRef, useState } from "preact/hooks";
import { BrandMark, pageBrand } from "../../../shared/brand";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type HistoryEntry, type PhraseRecord, type PhraseUsage, type UsageSummary } from "../../../shared/ipc/commands";
import { listen, type UnlistenFn } from "../../../shared/ipc/core";
import { events } from "../../../shared/ipc/events";
import { KeyCombo } from "../../../shared/overlayView/KeyCap";
import { bindingKeycaps } from "../../../shared/overlayView/hotkeys";
import { AlertIcon, ChipIcon, LoaderIcon } from "../../icons";
import { LinkButton } from "../../controls";
import { useSpeechStatus } from "../../models/useModels";
import { importPackFile } from "../../phraseImport/entryPoints";
import { useSettings } from "../../settings/useSettings";
import { useNavigation } from "../../shell/navigation";
import { requestPhraseIntent } from "../phrases/phraseIntent";
import { footMicrophone, heroFor, historySavingOff, MAX_ROWS, sinceDate, timePhrase, topPhrases, weekFigures, type WeekFigures } from "./homeRules";
import "./home.css";

const HISTORY_SETTLE_MS = 400;
const USAGE_SETTLE_MS = 300;
const USAGE_DAYS = 7;

/** A reader that keeps only the reply of its latest request and waits out bursts of events. */
function useLatest<T>(read: () => Promise<T>, apply: (value: T) => void) {
  const latest = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(
    () => () => {
      latest.current = -1;
      clearTimeout(timer.current);
    },
    [],
  );
  const now = () => {
    const request = ++latest.current;
    void read().then((value) => request === latest.current && apply(value));
  };
  const later = (ms: number) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(now, ms);
  };
  return { now, later };
}

export function HomePage() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const navigation = useNavigation();
  // The status the sidebar shows too: the page-wide model store outlives this page.
  const speech = useSpeechStatus();
  const shortcut = bindingKeycaps(settings?.bindings.transcribe?.current_binding ?? "");
  const hero = heroFor(speech.kind, shortcut.length > 0);
  const speechLabel = t(speech.labelKey, { percent: speech.percent ?? 0 });

  const [phrases, setPhrases] = useState<PhraseRecord[] | "failed" | null>(null);
  const [usage, setUsage] = useState<PhraseUsage[] | null>(null);
  const [week, setWeek] = useState<WeekFigures | null>(null);
  const [latest, setLatest] = useState<{ loaded: boolean; entry: HistoryEntry | null }>({ loaded: false, entry: null });
  const [expanded, setExpanded] = useState(false);

  // Counting counts as on while the record lacks the key, and as off until the settings have loaded.
  const counting = settings ? (settings.usage_counts_enabled ?? true) : false;
  const savingOff = historySavingOff(settings);

  const phraseReader = useLatest(
    async () => {
      try {
        const reply = await commands.getPhrases();
        return reply.status === "ok" ? reply.data : ("failed" as const);
      } catch {
        return "failed" as const;
      }
    },
    setPhrases,
  );
  const historyReader = useLatest(
    async () => {
      try {
        const reply = await commands.getHistoryEntries(null, 1);
        if (reply.status === "error") throw reply.error;
        return reply.data.entries[0] ?? null;
      } catch (error) {
        console.warn("Home: failed to read history:", error);
        return null;
      }
    },
    (entry) => setLatest({ loaded: true, entry }),
  );
  const usageReader = useLatest(
    async (): Promise<[PhraseUsage[] | null, UsageSummary | null]> => {
      try {
        const [perPhrase, summary] = await Promise.all([commands.getPhraseUsage(), commands.getUsageSummary(USAGE_DAYS)]);
        return [perPhrase.status === "ok" ? perPhrase.data : null, summary.status === "ok" ? summary.data : null];
      } catch (error) {
        console.warn("Home: failed to read usage counts:", error);
        return [null, null];
      }
    },
    ([perPhrase, summary]) => {
      setUsage(perPhrase);
      setWeek(weekFigures(summary));
    },
  );

  useEffect(() => {
    phraseReader.now();
    historyReader.now();
    const registrations: Promise<UnlistenFn>[] = [
      listen("phrases-changed", () => phraseReader.now()),
      events.historyUpdatePayload.listen(() => historyReader.later(HISTORY_SETTLE_MS)),
    ];
    for (const registration of registrations) registration.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => {
      for (const registration of registrations) void registration.then((stop) => stop(), () => {});
    };
  }, []);

  useEffect(() => {
    if (!counting) {
      setUsage(null);
      setWeek(null);
      return;
    }
    usageReader.now();
    const registration = listen("usage-changed", () => usageReader.later(USAGE_SETTLE_MS));
    registration.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => void registration.then((stop) => stop(), () => {});
  }, [counting]);

  const openPhrase = (id: number) => {
    requestPhraseIntent({ kind: "edit", id });
    navigation.navigate("phrases");
  };

  const rows = Array.isArray(phrases) ? topPhrases(phrases, counting ? usage : null) : [];
  const microphone = footMicrophone(settings?.selected_microphone);

  return (
    <div class="home">
      <header class="home-head">
        <div>
          <h1 class="home-title">{t(hero.titleKey)}</h1>
          <p class="home-subtitle">{t("home.subtitle")}</p>
        </div>
        <span title={t("home.keepOnScreenHint", { appName: pageBrand.name })}>
          <LinkButton onClick={navigation.enterCompact}>{t("home.keepOnScreen")}</LinkButton>
        </span>
      </header>

      <section class={`home-hero home-hero-${hero.tone}`} aria-live="polite" data-tone={hero.tone}>
        <span class="home-hero-mark" aria-hidden="true">
          {hero.tone === "error" ? <AlertIcon size={22} /> : <BrandMark width={26} height={26} />}
        </span>
        <div class="home-hero-text">
          <h2 class="home-hero-title">{t(hero.heroTitleKey)}</h2>
          <p class="home-hero-body">{t(hero.bodyKey)}</p>
          {hero.action === "setShortcut" && <LinkButton onClick={() => navigation.navigate("general")}>{t("home.hero.setShortcut")}</LinkButton>}
          {hero.tone !== "ready" && (
            <p class="home-hero-status" title={speech.modelName ? t("speechStatus.tooltip", { model: speech.modelName, state: speechLabel }) : undefined}>
              {hero.tone === "busy" ? <LoaderIcon size={13} class="animate-spin" /> : <AlertIcon size={13} />}
              {speechLabel}
            </p>
          )}
          {hero.progress && (
            <div class="home-progress" role="progressbar" aria-label={t("home.hero.downloading.progressLabel")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={speech.percent ?? 0}>
              <span style={{ width: `${speech.percent ?? 0}%` }} />
            </div>
          )}
        </div>
        {hero.keys && <KeyCombo keys={shortcut} size="hero" tone="light" />}
        {hero.action === "fix" && (
          <button type="button" class="home-fix" onClick={navigation.openSpeechSettings}>
            {t("home.hero.fix")}
          </button>
        )}
      </section>

      <div class={`home-grid${week ? "" : " home-grid-single"}`}>
        <section class="home-phrases" aria-labelledby="home-phrases-title">
          <div class="home-section-head">
            <h2 id="home-phrases-title" class="home-section-title">
              {t("home.phrases.title")}
              {Array.isArray(phrases) && <span class="home-count">{phrases.length}</span>}
            </h2>
            <LinkButton onClick={() => navigation.navigate("phrases")}>{t("home.phrases.openLibrary")}</LinkButton>
          </div>
          {phrases === "failed" ? (
            <p class="home-note">{t("home.phrases.error")}</p>
          ) : Array.isArray(phrases) && phrases.length === 0 ? (
            <p class="home-note">{t("home.phrases.empty")}</p>
          ) : (
            <ul class="home-phrase-list">
              {rows.slice(0, MAX_ROWS).map((row, index) => {
                const lead = row.spoken ? `“${row.trigger}”` : row.trigger;
                return (
                  <li key={row.id} class={index >= 3 ? "home-phrase-extra" : undefined}>
                    <button type="button" class="home-phrase" aria-label={t("home.phrases.openRow", { trigger: lead, label: row.label })} onClick={() => openPhrase(row.id)}>
                      <bdi class="home-phrase-lead">{lead}</bdi>
                      {/* Keeps the two words apart as text (the row's flex gap draws no space for readers and voice control). */}
                      {" "}
                      <bdi class="home-phrase-label">{row.label}</bdi>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
          <div class="home-phrase-actions">
            <LinkButton
              onClick={() => {
                requestPhraseIntent({ kind: "new" });
                navigation.navigate("phrases");
              }}
            >
              {t("home.phrases.new")}
            </LinkButton>
            <LinkButton onClick={() => void importPackFile()}>{t("home.phrases.import")}</LinkButton>
          </div>
        </section>

        <div class="home-side">
          <section class="home-recent" aria-labelledby="home-recent-title">
            <div class="home-section-head">
              <h2 id="home-recent-title" class="home-section-title">
                {t("home.recent.title")}
              </h2>
              {!savingOff && <LinkButton onClick={() => navigation.navigate("history")}>{t("home.recent.viewHistory")}</LinkButton>}
            </div>
            {savingOff ? (
              <p class="home-note">{t("home.recent.savingOff")}</p>
            ) : !latest.loaded ? null : !latest.entry ? (
              <p class="home-note">{t("home.recent.empty")}</p>
            ) : (
              <LatestDictation entry={latest.entry} expanded={expanded} onToggle={() => setExpanded(!expanded)} />
            )}
            {!savingOff && <p class="home-small">{t("home.recent.storedHere")}</p>}
          </section>
          {week && <WeekPanel week={week} />}
        </div>
      </div>

      <footer class="home-foot">
        <span class="home-foot-device">
          <ChipIcon size={14} />
          {t("home.foot.onDevice")}
        </span>
        <span>{t("home.foot.microphone", { name: microphone ?? t("home.foot.micDefault") })}</span>
      </footer>
    </div>
  );
}

function LatestDictation({ entry, expanded, onToggle }: { entry: HistoryEntry; expanded: boolean; onToggle: () => void }) {
  const { t, language } = useTranslation();
  const text = entry.transcription_text.trim();
  return (
    <div class="home-latest">
      <button type="button" class="home-latest-toggle" aria-expanded={expanded} onClick={onToggle}>
        <span class="home-latest-title">{t("home.recent.latest")}</span>
        <span class="home-latest-when">
          {timePhrase(entry.timestamp, new Date(), language, t)}
          {!expanded && ` · ${t("home.recent.hidden")}`}
        </span>
        <span class="sr-only">{expanded ? t("home.recent.hide") : t("home.recent.reveal")}</span>
      </button>
      {expanded && <div class="home-latest-text" dir="auto">{text || t("home.recent.noText")}</div>}
    </div>
  );
}

function WeekPanel({ week }: { week: WeekFigures }) {
  const { t, language } = useTranslation();
  const number = new Intl.NumberFormat(language);
  const figures: [number, string][] = [
    [week.words, "home.week.words"],
    [week.phrases, "home.week.phrases"],
    [week.dictations, "home.week.dictations"],
  ];
  const since = week.since ? sinceDate(week.since, language) : null;
  return (
    <section class="home-week" aria-labelledby="home-week-title">
      <h2 id="home-week-title" class="home-section-title">
        {t("home.week.title")}
      </h2>
      <div class="home-week-figures">
        {figures.map(([value, key]) => (
          <div key={key} class="home-figure">
            <span class="home-figure-value">{number.format(value)}</span>
            <span class="home-figure-label">{t(key, { count: value })}</span>
          </div>
        ))}
      </div>
      <p class="home-small">{since ? t("home.week.since", { date: since }) : t("home.week.source")}</p>
    </section>
  );
}
