// The recording overlay's cards: compact (listening, finishing, polishing,
// hints, phrase notices), live (a streaming dictation with its text) and
// error (the microphone would not start). The card fits the window the
// native side sized for the state.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { BrandMark } from "../shared/brand";
import { Trans, useTranslation } from "../shared/i18n/i18n";
import { KeyCombo } from "../shared/overlayView/KeyCap";
import { BrandLockup } from "./BrandLockup";
import { formatElapsed } from "./elapsed";
import type { OverlayModel, OverlaySnapshot } from "./overlayState";
import {
  barHeight,
  finishHintKey,
  levelBars,
  micErrorInfo,
  overlayStatus,
  windowLiveText,
  type OverlayStatus,
} from "./overlayView";

/** Scrolled this close to the end, the text box keeps following new words. */
const FOLLOW_DISTANCE = 16;
const OVERFLOW_TOLERANCE = 1;

function useSnapshot(model: OverlayModel): OverlaySnapshot {
  const [snapshot, setSnapshot] = useState(() => model.snapshot());
  useEffect(() => {
    setSnapshot(model.snapshot());
    return model.subscribe(() => setSnapshot(model.snapshot()));
  }, [model]);
  return snapshot;
}

function Meter({ levels, bars, min, max, idle }: { levels: number[]; bars: number; min: number; max: number; idle: boolean }) {
  const values = levelBars(levels, bars);
  return (
    <div class={idle ? "ov-wave is-idle" : "ov-wave"} style={{ height: `${max}px` }} aria-hidden="true">
      {values.map((value, index) => (
        <span key={index} class="ov-bar" style={{ height: `${idle ? min : barHeight(value, min, max)}px` }} />
      ))}
    </div>
  );
}

function CloseButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" class="ov-x" aria-label={label} title={label} onClick={onClick}>
      <svg width="12" height="12" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
        <path d="M4.5 4.5 L11.5 11.5 M11.5 4.5 L4.5 11.5" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
      </svg>
    </button>
  );
}

function Spinner() {
  return <span class="ov-spinner" aria-hidden="true" />;
}

function StatusLabel({ status }: { status: OverlayStatus }) {
  const { t } = useTranslation();
  return (
    <span class={`ov-status tone-${status.tone}`} role="status">
      {t(status.labelKey)}
    </span>
  );
}

function hintText(t: (key: string, values?: Record<string, unknown>) => string, hint: OverlaySnapshot["hint"]): string {
  const key = hint?.key ?? "noField";
  return t(`overlay.fieldHint.${key}`, hint?.count === undefined ? {} : { count: hint.count });
}

function noticeTitle(t: (key: string, values?: Record<string, unknown>) => string, label: string | null): string {
  return label === null ? t("overlay.phrase.insertedUnnamed") : t("overlay.phrase.inserted", { label });
}

/** The live text, kept scrolled to its end unless the user scrolled back. */
function LiveText({ snapshot, working }: { snapshot: OverlaySnapshot; working: boolean }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const [overflowing, setOverflowing] = useState(false);
  const { solid, pending } = windowLiveText(snapshot.committed, snapshot.tentative);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    setOverflowing(element.scrollHeight > element.clientHeight + OVERFLOW_TOLERANCE);
    if (follow.current) element.scrollTop = element.scrollHeight;
  }, [solid, pending, snapshot.state]);

  const onScroll = () => {
    const element = box.current;
    if (element) follow.current = element.scrollHeight - element.scrollTop - element.clientHeight <= FOLLOW_DISTANCE;
  };

  return (
    <div ref={box} class={overflowing ? "ov-text overflowing" : "ov-text"} onScroll={onScroll}>
      {solid || pending ? (
        <p>
          <span class="ov-solid">{solid}</span>
          <span class="ov-pending">{pending}</span>
          {!working && <span class="ov-caret" aria-hidden="true" />}
        </p>
      ) : (
        <p class="ov-placeholder">{working ? t("overlay.working.finishing") : t("overlay.live.placeholder")}</p>
      )}
    </div>
  );
}

function FinishHint({ preferences }: { preferences: OverlaySnapshot["preferences"] }) {
  const keys = preferences.finishKeys;
  return (
    <span class="ov-finish">
      <Trans
        i18nKey={finishHintKey(preferences.pushToTalk, keys.length > 0)}
        components={{ keys: <KeyCombo keys={keys} size="sm" /> }}
      />
    </span>
  );
}

function LiveCard({ model, snapshot, status, leaving }: CardProps) {
  const { t } = useTranslation();
  const card = useCardClass(["ov-live"], leaving);
  const { notice, hint, preferences } = snapshot;
  const polishing = snapshot.workKind === "polishing";
  let foot;
  if (notice && notice.fields > 0 && preferences.nextFieldKeys.length > 0) {
    foot = (
      <span class="ov-finish">
        {t("overlay.phrase.nextField")}
        <KeyCombo keys={preferences.nextFieldKeys} size="sm" />
      </span>
    );
  } else if (hint) {
    foot = <span class="ov-foot-text">{hintText(t, hint)}</span>;
  } else if (status.working) {
    foot = (
      <>
        <span class="ov-foot-text ov-working">
          <Spinner />
          {polishing ? t("overlay.working.polishing") : t("overlay.working.finishing")}
        </span>
        {!polishing && <span class="ov-foot-meta">{t("overlay.onDevice")}</span>}
      </>
    );
  } else {
    foot = (
      <>
        <FinishHint preferences={preferences} />
        <span class="ov-foot-meta ov-timer">{formatElapsed(snapshot.elapsed)}</span>
      </>
    );
  }
  return (
    <div {...card}>
      <div class="ov-head">
        <BrandLockup size={17} class="ov-brand" markClass="ov-mark" nameClass="ov-name" />
        <StatusLabel status={status} />
        <CloseButton label={t("overlay.cancel")} onClick={() => model.cancel()} />
      </div>
      {notice ? (
        <div class="ov-body ov-notice">
          <span class="ov-notice-title">{noticeTitle(t, notice.label)}</span>
          <span class="ov-notice-sub">
            {notice.fields > 0 ? t("overlay.phrase.fields", { count: notice.fields }) : t("overlay.phrase.noFields")}
          </span>
        </div>
      ) : (
        <div class="ov-body">
          <Meter levels={snapshot.levels} bars={9} min={3} max={28} idle={status.working} />
          <LiveText snapshot={snapshot} working={status.working} />
        </div>
      )}
      <div class="ov-foot">{foot}</div>
    </div>
  );
}

function ErrorCard({ model, snapshot, status, leaving }: CardProps) {
  const { t } = useTranslation();
  const card = useCardClass(["ov-error"], leaving);
  const info = micErrorInfo(snapshot.errorKind);
  return (
    <div {...card}>
      <div class="ov-head">
        <BrandLockup size={17} class="ov-brand" markClass="ov-mark" nameClass="ov-name" />
        <StatusLabel status={status} />
        <CloseButton label={t("overlay.dismiss")} onClick={() => void model.dismiss()} />
      </div>
      <div class="ov-error-body">
        <p>{t(info.bodyKey)}</p>
        <button type="button" class="ov-btn" onClick={() => void model.chooseMicrophone()}>
          {t("overlay.error.chooseMic")}
        </button>
      </div>
      <div class="ov-foot">
        <span class="ov-foot-text">{t("overlay.error.unchanged")}</span>
      </div>
    </div>
  );
}

function CompactCard({ model, snapshot, status, leaving }: CardProps) {
  const { t } = useTranslation();
  const { hint, notice } = snapshot;
  const showsHint = hint !== null || snapshot.state === "hint";
  let row;
  let wide = true;
  if (showsHint) {
    row = <span class="ov-c-label">{hintText(t, hint)}</span>;
  } else if (notice) {
    row = (
      <span class="ov-c-label">
        {noticeTitle(t, notice.label)}
        {notice.fields > 0 && <span class="ov-c-sub">{t("overlay.phrase.fieldsShort", { count: notice.fields })}</span>}
      </span>
    );
  } else if (status.working) {
    row = (
      <>
        <Spinner />
        <span class="ov-c-label">{t(status.labelKey)}</span>
      </>
    );
  } else {
    wide = false;
    row = (
      <>
        <Meter levels={snapshot.levels} bars={5} min={3} max={16} idle={false} />
        <span class="ov-c-label tone-accent">{t(status.labelKey)}</span>
      </>
    );
  }
  const card = useCardClass(["ov-compact", wide && "wide"], leaving);
  return (
    <div {...card} role="status">
      <BrandMark width={17} height={17} class="ov-mark" />
      <div class="ov-c-row">{row}</div>
      {!showsHint && <CloseButton label={t("overlay.cancel")} onClick={() => model.cancel()} />}
    </div>
  );
}

type CardProps = { model: OverlayModel; snapshot: OverlaySnapshot; status: OverlayStatus; leaving: boolean };

/**
 * The card's classes, and the reference through which it learns when its
 * fade-out is over. Once a leaving card has faded out, its endless animations
 * (the caret's blink, the spinner) stop where they are: out of sight, they
 * would keep the page drawing frames for nothing, and the next showing's
 * first frame would wait for their beat.
 */
function useCardClass(classes: (string | false)[], leaving: boolean) {
  const ref = useRef<HTMLDivElement>(null);
  const [faded, setFaded] = useState(false);
  useLayoutEffect(() => {
    setFaded(false);
    const element = ref.current;
    if (!leaving || !element || typeof element.getAnimations !== "function") return;
    // The card's own animations (the fade, an entrance still under way) end;
    // asking for them brings the card's style up to date first.
    let current = true;
    void Promise.allSettled(element.getAnimations().map((animation) => animation.finished)).then(() => {
      if (current) setFaded(true);
    });
    return () => {
      current = false;
    };
  }, [leaving]);
  const all = ["ov-card", ...classes, leaving && "leaving", leaving && faded && "faded"];
  return { ref, class: all.filter(Boolean).join(" ") };
}

export function RecordingOverlay({ model }: { model: OverlayModel }) {
  const snapshot = useSnapshot(model);
  useTranslation();
  const status = overlayStatus({
    state: snapshot.state,
    phase: snapshot.phase,
    workKind: snapshot.workKind,
    notice: snapshot.notice !== null,
    errorKind: snapshot.errorKind,
  });
  const props: CardProps = { model, snapshot, status, leaving: !snapshot.visible };
  let card;
  if (snapshot.state === "streaming") card = <LiveCard key={snapshot.generation} {...props} />;
  else if (snapshot.state === "error") card = <ErrorCard key={snapshot.generation} {...props} />;
  else card = <CompactCard key={snapshot.generation} {...props} />;
  return <div class={`ov-stage ${snapshot.preferences.position}`}>{card}</div>;
}
