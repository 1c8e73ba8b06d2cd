// The review card: the text the user selected in another application,
// proofread (or transformed, in editions with language-model features), then
// pasted back, copied or dropped. Driven by keys as well as the mouse; the
// window's height follows the card's content.
import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { BrandMark, pageBrand } from "../../shared/brand";
import { useTranslation } from "../../shared/i18n/i18n";
import { commands } from "../../shared/ipc/commands";
import { listen } from "../../shared/ipc/core";
import { getCurrentWindow } from "../../shared/ipc/window";
import { useChatDictation } from "../../shared/review/chatDictation";
import { MicButton } from "../../shared/review/MicButton";
import { ReviewPanel, type ReviewPanelControl } from "../../shared/review/ReviewPanel";
import { mapReviewKey } from "../../shared/review/reviewKeys";
import { useEdition } from "../../main/shell/edition";
import { dragRegion } from "../../main/shell/dragRegion";

export const CARD_WIDTH = 420;
const MIN_HEIGHT = 96;
const MAX_HEIGHT = 480;
const INSTRUCTION_MAX = 96;

type Mode = "proofread" | "rewrite" | "formal" | "summarize" | "explain" | "extract" | "custom";
const TRANSFORMS: { mode: Mode; key: string; label: string }[] = [
  { mode: "rewrite", key: "review.chip.rewrite", label: "Rewrite" },
  { mode: "formal", key: "review.chip.formal", label: "Formal" },
  { mode: "summarize", key: "review.chip.summarize", label: "Summarize" },
  { mode: "explain", key: "review.chip.explain", label: "Plain language" },
  { mode: "extract", key: "review.chip.extract", label: "Extract" },
];

/** The window's height for a card whose content is `contentHeight` px high. */
export function windowHeight(contentHeight: number): number {
  return Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, Math.ceil(contentHeight)));
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function ReviewOverlay() {
  const { t } = useTranslation();
  const tr = (key: string, english: string, values: Record<string, string> = {}) => t(key, { defaultValue: english, ...values });
  const edition = useEdition().features;
  const showTransforms = edition.aiChat || edition.cloudPostProcess;

  const [text, setText] = useState("");
  const [aiAvailable, setAiAvailable] = useState(false);
  const [mode, setMode] = useState<Mode>("proofread");
  const [result, setResult] = useState("");
  const [output, setOutput] = useState("");
  const [busy, setBusy] = useState(false);
  const [transformError, setTransformError] = useState<string | null>(null);
  const [nothingToTransform, setNothingToTransform] = useState(false);
  const [retryNonce, setRetryNonce] = useState(0);
  const [instructionDraft, setInstructionDraft] = useState("");
  const [instruction, setInstruction] = useState("");
  const [actionError, setActionError] = useState<string | null>(null);
  const [beforeOpen, setBeforeOpen] = useState(false);
  const [applied, setApplied] = useState(false);
  const [reasoning, setReasoning] = useState(false);
  // A review may start twice (the event and the pending review at start):
  // the counter makes each start a fresh panel.
  const [reviewId, setReviewId] = useState(0);

  const root = useRef<HTMLDivElement>(null);
  const panel = useRef<ReviewPanelControl | null>(null);
  const instructionBox = useRef<HTMLTextAreaElement>(null);
  const dictation = useChatDictation(setInstructionDraft);

  const focusRoot = () => requestAnimationFrame(() => root.current?.focus());

  const startReview = (reviewed: string, ai: boolean) => {
    setText(reviewed);
    setApplied(false);
    focusRoot();
    setAiAvailable(ai);
    setMode("proofread");
    setResult("");
    setOutput("");
    setTransformError(null);
    setBusy(false);
    setNothingToTransform(false);
    setActionError(null);
    setBeforeOpen(false);
    setInstructionDraft("");
    setInstruction("");
    setReviewId((id) => id + 1);
  };

  const clearReview = () => {
    setText("");
    setResult("");
    setMode("proofread");
    setOutput("");
    setTransformError(null);
    setBusy(false);
    setNothingToTransform(false);
    setActionError(null);
    setInstructionDraft("");
    setInstruction("");
  };

  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    void (async () => {
      try {
        stops.push(await listen("review-text", (event) => startReview(event.payload.text, event.payload.ai_available)));
        stops.push(await listen("review-hide", clearReview));
      } catch (error) {
        console.warn("Failed to listen for reviews:", error);
      }
      if (gone) {
        for (const stop of stops) stop();
        return;
      }
      try {
        const pending = await commands.getPendingReview();
        if (pending && !gone) startReview(pending[0], pending[1]);
      } catch (error) {
        console.warn("Failed to read the pending review:", error);
      }
    })();
    commands.getTransformReasoning().then(
      (value) => !gone && setReasoning(value),
      () => {},
    );
    return () => {
      gone = true;
      for (const stop of stops) stop();
    };
  }, []);

  // The window follows the card's height.
  useLayoutEffect(() => {
    const element = root.current;
    if (!element) return;
    const size = () =>
      void getCurrentWindow()
        .setSize(CARD_WIDTH, windowHeight(element.scrollHeight))
        .catch(() => {});
    size();
    const observer = new ResizeObserver(size);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // Transforms.
  useEffect(() => {
    if (mode === "proofread") {
      setBusy(false);
      setTransformError(null);
      setOutput("");
      setNothingToTransform(false);
      return;
    }
    if (text.trim() === "") {
      setBusy(false);
      setTransformError(null);
      setOutput("");
      setNothingToTransform(true);
      return;
    }
    if (mode === "custom" && instruction.trim() === "") return;
    let cancelled = false;
    setNothingToTransform(false);
    setBusy(true);
    setTransformError(null);
    setOutput("");
    setBeforeOpen(false);
    setResult("");
    const request = mode === "custom" ? commands.aiTransformCustom(text, instruction) : commands.aiTransform(text, mode);
    request
      .then(
        (reply) => {
          if (cancelled) return;
          if (reply.status === "ok") {
            setOutput(reply.data);
            setResult(reply.data);
          } else {
            setTransformError(reply.error);
          }
        },
        (error: unknown) => !cancelled && setTransformError(messageOf(error)),
      )
      .finally(() => !cancelled && setBusy(false));
    return () => {
      cancelled = true;
    };
  }, [mode, text, retryNonce, instruction]);

  useLayoutEffect(() => {
    const box = instructionBox.current;
    if (!box) return;
    box.style.height = "auto";
    box.style.height = `${Math.min(INSTRUCTION_MAX, box.scrollHeight)}px`;
  }, [instructionDraft]);

  const apply = async (keepOpen: boolean) => {
    setActionError(null);
    try {
      const reply = await commands.applyReviewResult(result !== "" ? result : text, keepOpen);
      if (reply.status === "error") setActionError(reply.error);
      else if (keepOpen) {
        setApplied(true);
        focusRoot();
      }
    } catch (error) {
      setActionError(messageOf(error));
    }
  };

  const cancel = () => void commands.cancelReview().catch((error: unknown) => console.warn("Failed to cancel the review:", error));

  const copy = async () => {
    setActionError(null);
    try {
      await navigator.clipboard.writeText(result !== "" ? result : text);
    } catch (error) {
      setActionError(tr("review.copyFailed", "Couldn't copy to clipboard: {{error}}", { error: messageOf(error) }));
    }
  };

  const submitInstruction = () => {
    const trimmed = instructionDraft.trim();
    if (trimmed === "" || !aiAvailable) return;
    setInstruction(trimmed);
    setMode("custom");
    setRetryNonce((n) => n + 1);
  };

  // Shown at once; put back when the program could not store it.
  const toggleReasoning = () => {
    const next = !reasoning;
    setReasoning(next);
    commands.setTransformReasoning(next).then(
      (reply) => {
        if (reply.status === "error") setReasoning(!next);
      },
      () => setReasoning(!next),
    );
  };

  // Keys, wherever the focus is: read through a ref so the listener stays one.
  const keyState = useRef({ mode, busy, applied, apply, cancel });
  keyState.current = { mode, busy, applied, apply, cancel };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as Element | null;
      const inTextField = target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement;
      const menuOpen = panel.current?.menuOpen() ?? false;
      const action = mapReviewKey(event, { inTextField, menuOpen });
      const now = keyState.current;
      switch (action.type) {
        case "none":
          return;
        case "cancel":
          event.preventDefault();
          now.cancel();
          return;
        case "apply":
        case "applyKeepOpen":
          event.preventDefault();
          if (now.busy) return;
          // The pasted text is no longer selected in the source application:
          // a second paste would add it twice.
          if (now.applied) now.cancel();
          else void now.apply(action.type === "applyKeepOpen");
          return;
        default:
          if (now.mode !== "proofread") return;
          event.preventDefault();
          panel.current?.dispatch(action);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const chip = (chipMode: Mode, label: string, enabled: boolean) => (
    <button
      type="button"
      class={`rv-chip${mode === chipMode ? " is-on" : ""}`}
      disabled={!enabled}
      title={enabled ? undefined : tr("review.configureAi", "Configure AI in Settings → Cleanup")}
      onClick={() => setMode(chipMode)}
    >
      {label}
    </button>
  );

  let body: JSX.Element;
  if (mode === "proofread") {
    // No review, no check: the hidden card asks nothing of the checker.
    body = text === "" ? <></> : <ReviewPanel key={reviewId} text={text} onResult={setResult} keyboard control={panel} />;
  } else if (busy) {
    body = (
      <p class="rv-working">
        <span class="rv-spinner" aria-hidden="true" />
        {tr("review.working", "Working…")}
      </p>
    );
  } else if (transformError !== null) {
    body = (
      <div class="rv-failed">
        <p>{transformError}</p>
        <button type="button" class="rv-button" onClick={() => setRetryNonce((n) => n + 1)}>
          {tr("review.retry", "Retry")}
        </button>
      </div>
    );
  } else if (nothingToTransform) {
    body = <p class="rv-working">{tr("review.nothing", "Nothing to transform.")}</p>;
  } else {
    body = (
      <>
        <button type="button" class={`rv-before-toggle${beforeOpen ? " is-open" : ""}`} aria-expanded={beforeOpen} onClick={() => setBeforeOpen((open) => !open)}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M3 1l4 4-4 4" fill="none" stroke="currentColor" stroke-width="1.5" />
          </svg>
          {tr("review.before", "Before")}
        </button>
        {beforeOpen && <div class="rv-before">{text}</div>}
        <div class="rv-after-label">{tr("review.after", "After")}</div>
        <div class="rv-after">{output}</div>
      </>
    );
  }

  const hints = applied
    ? tr("review.hintApplied", "Applied ✓ · Ctrl+Z in your app to undo · Enter or Esc to close")
    : mode === "proofread"
      ? tr("review.hintProofread", "Enter apply · Shift+Enter apply & keep · ↑↓ move · Space toggle · A accept group · . more · Esc cancel")
      : tr("review.hintTransform", "Enter apply · Shift+Enter apply & keep · Esc cancel");

  return (
    <div class="rv-card" ref={root} tabIndex={-1}>
      <header class="rv-header" {...dragRegion}>
        <span class="rv-lockup">
          <BrandMark width={15} height={15} class="rv-mark" />
          <span class="rv-name">{pageBrand.name}</span>
        </span>
        <span class="rv-title">{tr("review.title", "Review")}</span>
      </header>
      <div class="rv-chips">
        {chip("proofread", tr("review.chip.proofread", "Proofread"), true)}
        {showTransforms && TRANSFORMS.map((transform) => chip(transform.mode, tr(transform.key, transform.label), aiAvailable))}
      </div>
      {showTransforms && (
        <div class="rv-instruction">
          <div class={`rv-instruction-box${aiAvailable ? "" : " is-off"}`}>
            <textarea
              ref={instructionBox}
              rows={1}
              value={instructionDraft}
              disabled={!aiAvailable}
              placeholder={aiAvailable ? tr("review.instruction", "Type or say what to do…") : tr("review.configureAi", "Configure AI in Settings → Cleanup")}
              onInput={(event) => setInstructionDraft(event.currentTarget.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !event.shiftKey) {
                  event.preventDefault();
                  submitInstruction();
                }
              }}
            />
            <MicButton recording={dictation.recording} disabled={!aiAvailable} onClick={() => void dictation.toggleMic(instructionDraft)} />
            <button
              type="button"
              class="rv-run"
              title={tr("review.run", "Run")}
              aria-label={tr("review.run", "Run")}
              disabled={!aiAvailable || instructionDraft.trim() === "" || busy}
              onClick={submitInstruction}
            >
              <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
                <path d="M3 8h10M9 4l4 4-4 4" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" />
              </svg>
            </button>
          </div>
          <div class="rv-instruction-foot">
            <span>{tr("review.instructionHint", "e.g. “make this a bullet list”, “translate to Spanish”")}</span>
            <button
              type="button"
              class={`rv-reason${reasoning ? " is-on" : ""}`}
              aria-pressed={reasoning}
              title={tr("review.reasonHint", "Reasoning: let the model think first (slower, better on complex text)")}
              onClick={toggleReasoning}
            >
              {tr("review.reason", "Reason")}
            </button>
          </div>
        </div>
      )}
      <div class="rv-body">{body}</div>
      {actionError !== null && <div class="rv-error">{actionError}</div>}
      <div class="rv-hints">{hints}</div>
      <div class="rv-buttons">
        <button type="button" class="rv-button" onClick={cancel}>
          {tr("review.close", "Close")}
        </button>
        <button type="button" class="rv-button rv-outlined" disabled={busy} onClick={() => void copy()}>
          {tr("review.copy", "Copy")}
        </button>
        <button type="button" class="rv-button rv-filled" disabled={busy} onClick={() => (applied ? cancel() : void apply(false))}>
          {applied ? tr("review.done", "Done") : tr("review.apply", "Apply")}
        </button>
      </div>
    </div>
  );
}
