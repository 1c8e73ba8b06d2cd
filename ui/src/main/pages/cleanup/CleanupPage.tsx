// Proofreading of selected text: its hotkey and engine, the writing mode and
// the suggestions the user turned off, the review card's switches and a box
// to try the clean-up on. Apart from the title, subtitle and the edition's
// descriptions these texts are English in every interface language.
import { useEffect, useId, useState } from "preact/hooks";
import { useTranslation } from "../../../shared/i18n/i18n";
import { commands, type CleanupPrefsView, type CommandResult, type WritingMode } from "../../../shared/ipc/commands";
import { listen } from "../../../shared/ipc/core";
import { PageFrame, SegmentedControl, Section, SectionBlock, SettingRow, Switch } from "../../controls";
import { useSettings } from "../../settings/useSettings";
import { ShortcutEditor } from "../../shortcuts/ShortcutEditor";
import { ReviewPanel } from "../../../shared/review/ReviewPanel";
import { OfflineModelGroup, TransformsModelGroup } from "./LocalModelGroups";
import { useEdition } from "../../shell/edition";
import { autoFixOutput, describeWritingMode, ENGINE_NAME, TRY_IT_SAMPLE } from "./cleanupText";
import "../phrases/pageButtons.css";
import "./cleanup.css";

export function CleanupPage() {
  const { t } = useTranslation();
  const { features } = useEdition();
  return (
    <PageFrame title={t("settings.pages.cleanup.title")} subtitle={t("settings.pages.cleanup.subtitle")}>
      <HotkeyGroup cloud={features.cloudPostProcess} />
      <SuggestionsGroup />
      <ReviewGroup cloud={features.cloudPostProcess} />
      {features.aiChat && <OfflineModelGroup />}
      {features.aiChat && <TransformsModelGroup />}
      <TryIt />
    </PageFrame>
  );
}

function HotkeyGroup({ cloud }: { cloud: boolean }) {
  const { t } = useTranslation();
  const [configured, setConfigured] = useState(false);
  useEffect(() => {
    let mounted = true;
    commands.postProcessIsConfigured().then(
      (answer) => mounted && setConfigured(answer === true),
      () => {},
    );
    return () => void (mounted = false);
  }, []);
  const description = cloud
    ? "Clean up selected text in any app with a global hotkey — spelling, grammar, and formatting. Works fully offline; upgrades automatically if you configure an AI provider."
    : t("settings.edition.cleanupDescription");
  const engineTip = cloud
    ? `The offline grammar checker (${ENGINE_NAME}) is the default. Configure a provider under Post-Processing for a fuller, context-aware cleanup; the hotkey then uses it automatically.`
    : t("settings.edition.cleanupEngineDescription");
  return (
    <Section title="Hotkey" description={description}>
      <ShortcutEditor bindingId="cleanup_selection" />
      <SettingRow title="Cleanup engine" description={engineTip}>
        <span class="cleanup-engine" title={engineTip}>
          <span class={`cleanup-badge${configured ? " cleanup-badge-accent" : ""}`}>{configured ? "AI post-processing" : `Offline (${ENGINE_NAME})`}</span>
        </span>
      </SettingRow>
    </Section>
  );
}

function SuggestionsGroup() {
  const [prefs, setPrefs] = useState<CleanupPrefsView | null>(null);
  useEffect(() => {
    let mounted = true;
    commands.getCleanupPrefs().then(
      (view) => mounted && setPrefs(view),
      () => {},
    );
    // A rule muted on the review card shows up here without a reload.
    const registration = listen("cleanup-prefs-changed", (event) => mounted && setPrefs(event.payload));
    registration.catch((error: unknown) => console.warn("Failed to listen:", error));
    return () => {
      mounted = false;
      void registration.then((stop) => stop(), () => {});
    };
  }, []);
  if (!prefs) return null;
  // Only what the program stored is shown: a refused change leaves the controls as they were.
  const show = (request: Promise<CommandResult<CleanupPrefsView>>) =>
    request.then(
      (reply) => {
        if (reply.status === "ok") setPrefs(reply.data);
        else console.warn("Failed to store the clean-up preferences:", reply.error);
      },
      (error: unknown) => console.warn("Failed to store the clean-up preferences:", error),
    );
  return (
    <Section title="Suggestions">
      <SettingRow title="Writing mode" description={describeWritingMode(prefs.mode)} layout="stacked">
        <SegmentedControl
          label="Writing mode"
          value={prefs.mode}
          options={[
            { value: "clinical_note", label: "Clinical note" },
            { value: "letter", label: "Letter / email" },
          ]}
          onChange={(mode) => void show(commands.setCleanupWritingMode(mode as WritingMode))}
        />
      </SettingRow>
      <SettingRow title="Turned-off suggestions" layout="stacked">
        {prefs.muted.length === 0 ? (
          <p class="cleanup-muted">None. Use “Turn off this kind of suggestion” on the review card to silence a rule everywhere.</p>
        ) : (
          <ul class="cleanup-muted-rules">
            {prefs.muted.map((rule) => (
              <li key={rule.id} data-rule={rule.id}>
                <span title={rule.id}>{rule.label}</span>
                <button type="button" class="page-button" onClick={() => void show(commands.unmuteCleanupRule(rule.id))}>
                  Undo
                </button>
              </li>
            ))}
          </ul>
        )}
      </SettingRow>
    </Section>
  );
}

function ReviewGroup({ cloud }: { cloud: boolean }) {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const switchId = useId();
  const enabled = settings?.selection_review_enabled ?? true;
  const instant = settings?.review_instant_apply ?? true;
  const description = cloud
    ? "A hotkey opens a floating review card near the cursor to proofread the selected text before pasting it back. Rewrite/Formal/Summarize require an AI provider configured under Post-Processing."
    : t("settings.edition.reviewDescription");
  return (
    <Section title="Selection review">
      <SettingRow title="Selection review overlay" description={description} titleId={switchId}>
        <Switch
          checked={enabled}
          busy={isUpdating("selection_review_enabled")}
          disabled={!settings}
          labelledBy={switchId}
          onChange={(checked) => void updateSetting("selection_review_enabled", checked)}
        />
      </SettingRow>
      {enabled && (
        <>
          <ShortcutEditor bindingId="review_selection" />
          <SettingRow title="When only safe fixes are found">
            <span
              class="cleanup-choice"
              title="Safe fixes are doubled-letter typos, clear misspellings and spacing. “Apply instantly” pastes them back and shows a small toast — press Ctrl+Z in your app to undo. Anything else always opens the review card."
            >
              <SegmentedControl
                label="When only safe fixes are found"
                value={instant ? "instant" : "card"}
                disabled={!settings || isUpdating("review_instant_apply")}
                options={[
                  { value: "instant", label: "Apply instantly" },
                  { value: "card", label: "Show review card" },
                ]}
                onChange={(value) => void updateSetting("review_instant_apply", value === "instant")}
              />
            </span>
          </SettingRow>
        </>
      )}
    </Section>
  );
}

/** How long "Copy result" reads as done. */
const COPIED_FOR_MS = 1500;

/** The text under review: a new review of the same text starts afresh. */
type Review = { text: string; run: number };

function TryIt() {
  const [text, setText] = useState(TRY_IT_SAMPLE);
  const [output, setOutput] = useState<string | null>(null);
  const [fixing, setFixing] = useState(false);
  const [review, setReview] = useState<Review | null>(null);
  const [result, setResult] = useState("");
  const [copied, setCopied] = useState(false);
  const blank = text.trim() === "";

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const startReview = () => {
    setOutput(null);
    setResult(text);
    setReview((last) => ({ text, run: (last?.run ?? 0) + 1 }));
  };
  const autoFix = async () => {
    setReview(null);
    setFixing(true);
    try {
      setOutput(autoFixOutput(await commands.previewCleanup(text)));
    } catch (error) {
      setOutput(autoFixOutput({ status: "error", error: error instanceof Error ? error.message : String(error) }));
    } finally {
      setFixing(false);
    }
  };
  const copy = () =>
    navigator.clipboard.writeText(result).then(
      () => setCopied(true),
      () => {},
    );
  return (
    <Section title="Try it">
      <SectionBlock>
        <textarea class="page-textarea" dir="auto" rows={3} spellcheck={false} aria-label="Try it" value={text} onInput={(event) => setText(event.currentTarget.value)} />
        <div class="cleanup-try-actions">
          <button type="button" class="page-button page-button-primary" disabled={blank} onClick={startReview}>
            Review
          </button>
          <button type="button" class="page-button" disabled={blank || fixing} onClick={() => void autoFix()}>
            {fixing ? "Fixing…" : "Auto-fix"}
          </button>
          <span class="cleanup-muted">Review = accept each fix; Auto-fix = clean it all.</span>
        </div>
        {review && (
          <div class="cleanup-try-review">
            <ReviewPanel key={review.run} text={review.text} onResult={setResult} />
            <div class="cleanup-try-actions">
              <button type="button" class="page-button" onClick={() => void copy()}>
                {copied ? "Copied ✓" : "Copy result"}
              </button>
              <span class="cleanup-muted">Click an underlined word, or use the cards below.</span>
            </div>
          </div>
        )}
        {output !== null && (
          <output class="cleanup-try-output" aria-label="Auto-fix result">
            {output}
          </output>
        )}
      </SectionBlock>
    </Section>
  );
}
