// The proofreading panel of the review card and the Cleanup page: the offline
// grammar check's findings underlined in the text and listed as cards, which
// the user accepts, ignores or silences; the resulting text goes to the owner
// after every change. Every text of the user or the checker is drawn as text.
import type { Ref } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { pageBrand } from "../brand";
import { useTranslation } from "../i18n/i18n";
import { commands, type WritingMode } from "../ipc/commands";
import { listen } from "../ipc/core";
import type { ReviewKeyAction } from "./reviewKeys";
import {
  CATEGORIES,
  MAX_REPLACEMENTS,
  canNeverFlag,
  choose,
  codePoints,
  composeReviewResult,
  dispatchAction,
  focusOrder,
  readyState,
  sameRule,
  sameWord,
  setIgnored,
  toggle,
  acceptAll,
  type PanelState,
  type Suggestion,
  type SuggestionCategory,
} from "./suggestions";
import "./review.css";

/** What the owner of a panel may ask of it. */
export type ReviewPanelControl = {
  menuOpen(): boolean;
  dispatch(action: ReviewKeyAction): boolean;
};

export type ReviewPanelProps = {
  text: string;
  onResult: (result: string) => void;
  /** Driven by keys through `control`: its buttons stay out of Tab's way. */
  keyboard?: boolean;
  control?: Ref<ReviewPanelControl | null>;
};

type Notice = { message: string; undo?: () => void };

const GROUP_LABELS: Record<SuggestionCategory, string> = { correctness: "Correctness", clarity: "Clarity" };
const MODES: { mode: WritingMode; key: string; label: string; hintKey: string; hint: string }[] = [
  {
    mode: "clinical_note",
    key: "settings.cleanup.mode.note",
    label: "Clinical note",
    hintKey: "settings.cleanup.mode.noteHint",
    hint: "Spelling, doubled letters and spacing only \u2014 shorthand is left alone.",
  },
  {
    mode: "letter",
    key: "settings.cleanup.mode.letter",
    label: "Letter / email",
    hintKey: "settings.cleanup.mode.letterHint",
    hint: "Fuller grammar plus clarity suggestions.",
  },
];

const LOADING: PanelState = { status: "loading", issues: [], accepted: new Set(), ignored: new Set(), focused: null, menuFor: null };

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function ReviewPanel({ text, onResult, keyboard = false, control }: ReviewPanelProps) {
  const { t } = useTranslation();
  const [writingMode, setWritingMode] = useState<WritingMode | null>(null);
  const [retryNonce, setRetryNonce] = useState(0);
  const [notice, setNotice] = useState<Notice | null>(null);
  // The key handler reads the state at once, between renders.
  const [state, setState] = useState<PanelState>(LOADING);
  const current = useRef(state);
  const update = (next: PanelState) => {
    current.current = next;
    setState(next);
  };
  const change = (step: (state: PanelState) => PanelState) => update(step(current.current));
  const chars = useMemo(() => codePoints(text), [text]);
  const modeRef = useRef(writingMode);
  modeRef.current = writingMode;

  // The writing mode, before any analysis runs.
  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | undefined;
    commands.getCleanupPrefs().then(
      (prefs) => !gone && setWritingMode((known) => known ?? prefs.mode),
      () => !gone && setWritingMode((known) => known ?? (pageBrand.defaults.writingMode as WritingMode)),
    );
    listen("cleanup-prefs-changed", (event) => setWritingMode(event.payload.mode)).then(
      (stop) => (gone ? stop() : (unlisten = stop)),
      (error: unknown) => console.warn("Failed to listen for cleanup preferences:", error),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (writingMode === null) return;
    let cancelled = false;
    update(LOADING);
    setNotice(null);
    commands.analyzeText(text).then(
      (reply) => {
        if (cancelled) return;
        update(reply.status === "ok" ? readyState(reply.data) : { ...LOADING, status: "error" });
      },
      () => !cancelled && update({ ...LOADING, status: "error" }),
    );
    return () => {
      cancelled = true;
    };
  }, [text, writingMode, retryNonce]);

  const result = useMemo(
    () => (state.status === "ready" ? composeReviewResult(chars, state.issues, state.accepted, state.ignored) : text),
    [chars, state.issues, state.accepted, state.ignored, state.status, text],
  );
  const reported = useRef<string | null>(null);
  useEffect(() => {
    if (reported.current === result) return;
    reported.current = result;
    onResult(result);
  }, [result]);

  const neverFlag = async (index: number) => {
    const word = current.current.issues[index]!.original;
    const group = sameWord(current.current, word);
    change((s) => ({ ...s, menuFor: null }));
    try {
      const reply = await commands.addCustomDictionaryWord(word);
      if (reply.status === "error") return setNotice({ message: reply.error });
      change((s) => setIgnored(s, group, true));
      setNotice({
        message: `Added \u201c${word}\u201d to My Words \u2014 it won't be flagged again.`,
        undo: () => {
          void commands.removeCustomDictionaryWord(word).catch((error: unknown) => console.warn("Failed to remove word:", error));
          change((s) => setIgnored(s, group, false));
          setNotice(null);
        },
      });
    } catch (error) {
      setNotice({ message: messageOf(error) });
    }
  };

  const mute = async (index: number) => {
    const issue = current.current.issues[index]!;
    const group = sameRule(current.current, issue.rule);
    change((s) => ({ ...s, menuFor: null }));
    try {
      const reply = await commands.muteCleanupRule(issue.rule);
      if (reply.status === "error") return setNotice({ message: reply.error });
      change((s) => setIgnored(s, group, true));
      setNotice({
        message: `Turned off \u201c${issue.rule_label}\u201d. Undo here or in Settings \u2192 Cleanup.`,
        undo: () => {
          void commands.unmuteCleanupRule(issue.rule).then(
            (reply) => {
              if (reply.status === "error") return setNotice({ message: reply.error });
              change((s) => setIgnored(s, group, false));
              setNotice(null);
            },
            (error: unknown) => setNotice({ message: messageOf(error) }),
          );
        },
      });
    } catch (error) {
      setNotice({ message: messageOf(error) });
    }
  };

  const controlValue: ReviewPanelControl = {
    menuOpen: () => current.current.menuFor !== null,
    dispatch: (action) => {
      const done = dispatchAction(current.current, action);
      if (done.state !== current.current) update(done.state);
      if (done.request?.kind === "neverFlag") void neverFlag(done.request.index);
      if (done.request?.kind === "mute") void mute(done.request.index);
      return done.handled;
    },
  };
  if (control) {
    if (typeof control === "function") control(controlValue);
    else control.current = controlValue;
  }
  useEffect(
    () => () => {
      if (typeof control === "function") control(null);
      else if (control) control.current = null;
    },
    [],
  );

  const order = useMemo(() => focusOrder(state.issues, state.ignored), [state.issues, state.ignored]);
  const cards = useRef(new Map<number, HTMLElement>());
  useLayoutEffect(() => {
    if (state.focused !== null) cards.current.get(state.focused)?.scrollIntoView?.({ block: "nearest" });
  }, [state.focused, order]);

  // The mode shown is the stored one, which the analysis reads: a mode the
  // program could not store stays unchosen, and the notice says why.
  const chooseMode = (mode: WritingMode) => {
    if (mode === writingMode) return;
    commands.setCleanupWritingMode(mode).then(
      (reply) => (reply.status === "ok" ? setWritingMode(reply.data.mode) : setNotice({ message: reply.error })),
      (error: unknown) => setNotice({ message: messageOf(error) }),
    );
  };

  const tab = keyboard ? -1 : undefined;

  return (
    <div class="rp" data-status={state.status}>
      <div class="rp-modes" role="radiogroup" aria-label="Writing mode">
        {MODES.map((m) => (
          <button
            type="button"
            role="radio"
            aria-checked={writingMode === m.mode}
            class={`rp-mode${writingMode === m.mode ? " is-on" : ""}`}
            title={t(m.hintKey, { defaultValue: m.hint })}
            tabIndex={tab}
            onClick={() => chooseMode(m.mode)}
          >
            {t(m.key, { defaultValue: m.label })}
          </button>
        ))}
      </div>
      {state.status === "loading" && <p class="rp-status">Checking…</p>}
      {state.status === "error" && (
        <>
          <div class="rp-text">{text}</div>
          <p class="rp-failed">
            <span class="rp-failed-label">Checking failed —</span>{" "}
            <button type="button" class="rp-link" tabIndex={tab} onClick={() => setRetryNonce((n) => n + 1)}>
              Retry
            </button>{" "}
            Your text is unchanged.
          </p>
        </>
      )}
      {state.status === "ready" && state.issues.length === 0 && <p class="rp-status">No issues found — looks clean. ✓</p>}
      {state.status === "ready" && state.issues.length > 0 && (
        <>
          <MarkedText chars={chars} state={state} tab={tab} onToggle={(i) => change((s) => toggle(s, i))} onAccept={(i) => change((s) => choose(s, i))} />
          {notice && (
            <div class="rp-notice" role="status">
              <span>{notice.message}</span>
              {notice.undo && (
                <button type="button" class="rp-link" tabIndex={tab} onClick={notice.undo}>
                  Undo
                </button>
              )}
              <button type="button" class="rp-dismiss" aria-label="Dismiss" tabIndex={tab} onClick={() => setNotice(null)}>
                ×
              </button>
            </div>
          )}
          {CATEGORIES.map((category) => {
            const members = order.filter((index) => state.issues[index]!.category === category);
            if (members.length === 0) return null;
            const acceptedCount = members.filter((index) => state.accepted.has(index)).length;
            return (
              <section class="rp-group" data-category={category}>
                <header class="rp-group-head">
                  <span class={`rp-dot rp-dot-${category}`} aria-hidden="true" />
                  <span>
                    {GROUP_LABELS[category]} · {acceptedCount}/{members.length} accepted
                  </span>
                  {acceptedCount < members.length && (
                    <button type="button" class="rp-link rp-accept-all" tabIndex={tab} onClick={() => change((s) => acceptAll(s, category))}>
                      Accept all
                    </button>
                  )}
                </header>
                {members.map((index) => (
                  <SuggestionCard
                    key={index}
                    issue={state.issues[index]!}
                    accepted={state.accepted.has(index)}
                    focused={state.focused === index}
                    menuOpen={state.menuFor === index}
                    tab={tab}
                    cardRef={(element) => (element ? cards.current.set(index, element) : cards.current.delete(index))}
                    onToggle={() => change((s) => toggle(s, index))}
                    onChoose={(choice) => change((s) => choose(s, index, choice))}
                    onIgnore={() => change((s) => setIgnored(s, [index], true))}
                    onMenu={() => change((s) => ({ ...s, focused: index, menuFor: s.menuFor === index ? null : index }))}
                    onNeverFlag={() => void neverFlag(index)}
                    onMute={() => void mute(index)}
                  />
                ))}
              </section>
            );
          })}
        </>
      )}
    </div>
  );
}

function MarkedText(props: {
  chars: string[];
  state: PanelState;
  tab: number | undefined;
  onToggle: (index: number) => void;
  onAccept: (index: number) => void;
}) {
  const { chars, state, tab } = props;
  const pieces = useMemo(() => {
    const out: ({ plain: string } | { index: number; span: string })[] = [];
    let at = 0;
    // The kept findings are ordered by start and never overlap.
    state.issues.forEach((issue, index) => {
      if (state.ignored.has(index)) return;
      if (issue.start > at) out.push({ plain: chars.slice(at, issue.start).join("") });
      out.push({ index, span: chars.slice(issue.start, issue.end).join("") });
      at = issue.end;
    });
    if (at < chars.length) out.push({ plain: chars.slice(at).join("") });
    return out;
  }, [chars, state.issues, state.ignored]);
  return (
    <div class="rp-text">
      {pieces.map((piece) => {
        if ("plain" in piece) return piece.plain;
        const issue = state.issues[piece.index]!;
        if (state.accepted.has(piece.index)) {
          return (
            <button type="button" class="rp-span is-accepted" title="Accepted — click to undo" tabIndex={tab} onClick={() => props.onToggle(piece.index)}>
              {issue.replacements[0] || "∅"}
            </button>
          );
        }
        return (
          <button
            type="button"
            class={`rp-span rp-span-${issue.category}`}
            title={`${issue.reason} ${issue.message}`}
            tabIndex={tab}
            onClick={() => props.onAccept(piece.index)}
          >
            {piece.span || "∅"}
          </button>
        );
      })}
    </div>
  );
}

function SuggestionCard(props: {
  issue: Suggestion;
  accepted: boolean;
  focused: boolean;
  menuOpen: boolean;
  tab: number | undefined;
  cardRef: (element: HTMLElement | null) => void;
  onToggle: () => void;
  onChoose: (choice: number) => void;
  onIgnore: () => void;
  onMenu: () => void;
  onNeverFlag: () => void;
  onMute: () => void;
}) {
  const { issue, accepted, focused, tab } = props;
  return (
    <div class={`rp-card${focused ? " is-focused" : ""}`} ref={props.cardRef} aria-current={focused ? "true" : undefined} data-rule={issue.rule}>
      <div class="rp-card-row">
        <input
          type="checkbox"
          class="rp-check"
          checked={accepted}
          aria-label={accepted ? "Accepted" : "Not accepted"}
          tabIndex={tab}
          onClick={(event) => {
            event.preventDefault();
            props.onToggle();
          }}
        />
        <div class="rp-card-main">
          <div class="rp-change">
            <s class="rp-original">{issue.original === "" ? "∅" : issue.original}</s>
            <span aria-hidden="true">→</span>
            {issue.replacements.slice(0, MAX_REPLACEMENTS).map((replacement, choice) => (
              <button
                type="button"
                class={`rp-replacement${choice === 0 && accepted ? " is-chosen" : ""}`}
                tabIndex={tab}
                // A replacement of blanks only (a spacing fix) shows as a blank button: it needs a name to be heard.
                aria-label={replacement !== "" && replacement.trim() === "" ? "(space)" : undefined}
                onClick={() => props.onChoose(choice)}
              >
                {replacement === "" ? "(remove)" : replacement}
              </button>
            ))}
          </div>
          <div class="rp-reason" title={issue.message}>
            {issue.reason || issue.message}
          </div>
        </div>
        <button type="button" class="rp-link rp-ignore" tabIndex={tab} onClick={props.onIgnore}>
          Ignore
        </button>
        <button
          type="button"
          class="rp-more"
          aria-label="Stop showing this"
          title="Stop showing this (.)"
          aria-expanded={props.menuOpen}
          tabIndex={tab}
          onClick={props.onMenu}
        >
          <svg width="14" height="14" viewBox="0 0 16 16" fill="currentColor" aria-hidden="true">
            <circle cx="3" cy="8" r="1.5" />
            <circle cx="8" cy="8" r="1.5" />
            <circle cx="13" cy="8" r="1.5" />
          </svg>
        </button>
      </div>
      {props.menuOpen && (
        <div class="rp-menu" role="menu">
          {canNeverFlag(issue.original) && (
            <button type="button" role="menuitem" class="rp-menu-item" tabIndex={tab} onClick={props.onNeverFlag}>
              <span>Never flag “{issue.original}”</span>
              <kbd>N</kbd>
            </button>
          )}
          <button type="button" role="menuitem" class="rp-menu-item" tabIndex={tab} onClick={props.onMute}>
            <span>Turn off “{issue.rule_label}” suggestions</span>
            <kbd>T</kbd>
          </button>
        </div>
      )}
    </div>
  );
}
