// The phrase library as the Phrases page edits it: the phrases, the drafts of
// the phrases being edited, the selection and each phrase's save state. There
// is no save button: an edit is checked and stored once the user has paused
// for AUTOSAVE_MS. One instance lives for the page load, so the selection and
// unsaved drafts outlast leaving the section.
import type { Commands, PhraseIssue, PhraseRecord } from "../../../shared/ipc/commands";
import { draftOf, draftsEqual, EMPTY_DRAFT, normaliseDraft, type PhraseDraft } from "./phraseRules";

export const AUTOSAVE_MS = 600;

/** The phrase being created, where the drafts and states of numbered phrases use the id as text. */
export const NEW = "new";

export type SaveState =
  | { kind: "pending" }
  | { kind: "saving" }
  | { kind: "needsText" }
  | { kind: "needsTrigger" }
  | { kind: "invalid" }
  | { kind: "failed"; error: string };

export type PhraseCommands = Pick<Commands, "getPhrases" | "checkPhrase" | "addPhrase" | "updatePhrase" | "deletePhrase" | "setPhraseFavorite">;

export type LibraryView = {
  phrases: PhraseRecord[] | null;
  loadError: string | null;
  selected: string | null;
  drafts: ReadonlyMap<string, PhraseDraft>;
  states: ReadonlyMap<string, SaveState>;
  issues: ReadonlyMap<string, PhraseIssue[]>;
};

const message = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class PhraseLibrary {
  private phrases: PhraseRecord[] | null = null;
  private loadError: string | null = null;
  private selected: string | null = null;
  private drafts = new Map<string, PhraseDraft>();
  private states = new Map<string, SaveState>();
  private issues = new Map<string, PhraseIssue[]>();
  private timers = new Map<string, ReturnType<typeof setTimeout>>();
  private saving = new Set<string>();
  private saveAgain = new Set<string>();
  private subscribers = new Set<(view: LibraryView) => void>();
  private snapshot: LibraryView;

  constructor(private readonly commands: PhraseCommands) {
    this.snapshot = this.makeView();
  }

  get view(): LibraryView {
    return this.snapshot;
  }

  subscribe(subscriber: (view: LibraryView) => void): () => void {
    this.subscribers.add(subscriber);
    return () => void this.subscribers.delete(subscriber);
  }

  private makeView(): LibraryView {
    return {
      phrases: this.phrases,
      loadError: this.loadError,
      selected: this.selected,
      drafts: new Map(this.drafts),
      states: new Map(this.states),
      issues: new Map(this.issues),
    };
  }

  private changed(): void {
    this.snapshot = this.makeView();
    for (const subscriber of [...this.subscribers]) subscriber(this.snapshot);
  }

  private find(key: string): PhraseRecord | undefined {
    return key === NEW ? undefined : this.phrases?.find((phrase) => String(phrase.id) === key);
  }

  /** The draft the editor shows for `key`: the unsaved one, else the phrase as stored, else empty. */
  draftFor(key: string): PhraseDraft {
    const draft = this.drafts.get(key);
    if (draft) return draft;
    const phrase = this.find(key);
    return phrase ? draftOf(phrase) : EMPTY_DRAFT;
  }

  /** Whether the row of `key` carries "Not saved". */
  isUnsaved(key: string): boolean {
    const draft = this.drafts.get(key);
    if (!draft) return false;
    const phrase = this.find(key);
    return !phrase || !draftsEqual(draft, draftOf(phrase));
  }

  async load(): Promise<void> {
    try {
      const reply = await this.commands.getPhrases();
      if (reply.status === "error") {
        this.loadError = reply.error;
      } else {
        // Drafts the stored phrases caught up with go; one still being typed or saved stays.
        for (const phrase of this.phrases ?? []) {
          const key = String(phrase.id);
          const draft = this.drafts.get(key);
          if (draft && !this.timers.has(key) && !this.saving.has(key) && draftsEqual(draft, draftOf(phrase))) this.drafts.delete(key);
        }
        this.phrases = reply.data;
        this.loadError = null;
      }
    } catch (error) {
      this.loadError = message(error);
    }
    this.changed();
  }

  /** Changes one field of the phrase `key` and (re)starts its autosave. */
  edit(key: string, field: keyof PhraseDraft, value: string): void {
    this.drafts.set(key, { ...this.draftFor(key), [field]: value });
    this.startTimer(key, AUTOSAVE_MS);
    this.changed();
  }

  private startTimer(key: string, delay: number): void {
    const running = this.timers.get(key);
    if (running !== undefined) clearTimeout(running);
    this.timers.set(
      key,
      setTimeout(() => void this.save(key), delay),
    );
    this.states.set(key, { kind: "pending" });
  }

  private cancelTimer(key: string): void {
    const running = this.timers.get(key);
    if (running !== undefined) clearTimeout(running);
    this.timers.delete(key);
  }

  /** Checks and stores the draft of `key` now. */
  async save(key: string): Promise<void> {
    this.cancelTimer(key);
    const draft = this.drafts.get(key);
    if (!draft) {
      this.states.delete(key);
      this.changed();
      return;
    }
    if (key !== NEW) {
      const phrase = this.find(key);
      if (!phrase) return;
      if (draftsEqual(draft, draftOf(phrase))) {
        this.states.delete(key);
        this.changed();
        return;
      }
    }
    if (this.saving.has(key)) {
      this.saveAgain.add(key);
      return;
    }
    this.saving.add(key);
    this.states.set(key, { kind: "saving" });
    this.changed();
    try {
      await this.store(key, draft);
    } catch (error) {
      this.states.set(key, { kind: "failed", error: message(error) });
    } finally {
      this.saving.delete(key);
      this.changed();
      if (this.saveAgain.delete(key)) void this.save(key);
    }
  }

  private async store(key: string, draft: PhraseDraft): Promise<void> {
    const form = normaliseDraft(draft);
    let issues: PhraseIssue[] = [];
    try {
      const checked = await this.commands.checkPhrase(key === NEW ? null : Number(key), form.key, form.aliases);
      if (checked.status === "ok") issues = checked.data;
    } catch {
      // The store applies the same rules again.
    }
    this.issues.set(key, issues);
    if (form.expansion.trim() === "") return void this.states.set(key, { kind: "needsText" });
    if (form.key === "" && form.aliases.length === 0) return void this.states.set(key, { kind: "needsTrigger" });
    if (issues.some((issue) => issue.severity === "error")) return void this.states.set(key, { kind: "invalid" });

    const reply =
      key === NEW
        ? await this.commands.addPhrase(form.key, form.aliases, form.expansion, form.title === "" ? null : form.title)
        : await this.commands.updatePhrase(Number(key), form.key, form.aliases, form.expansion, form.title);
    if (reply.status === "error") {
      this.states.set(key, reply.error === "phrase:invalid" ? { kind: "invalid" } : { kind: "failed", error: reply.error });
      return;
    }
    const record = reply.data;
    const list = this.phrases ?? [];
    this.phrases = list.some((phrase) => phrase.id === record.id)
      ? list.map((phrase) => (phrase.id === record.id ? record : phrase))
      : [...list, record];
    const current = this.drafts.get(key);
    const typedOn = current !== undefined && !draftsEqual(current, draft);

    if (key === NEW) {
      const id = String(record.id);
      this.cancelTimer(NEW);
      this.drafts.delete(NEW);
      if (current) this.drafts.set(id, current);
      if (this.selected === NEW) this.selected = id;
      this.states.delete(NEW);
      this.issues.set(id, this.issues.get(NEW) ?? []);
      this.issues.delete(NEW);
      if (typedOn) this.startTimer(id, 0);
    } else {
      this.states.delete(key);
      if (typedOn) this.startTimer(key, 0);
      else if (this.selected !== key) this.drafts.delete(key);
    }
  }

  private leave(key: string): void {
    const draft = this.drafts.get(key);
    if (key === NEW && draft && draftsEqual(draft, EMPTY_DRAFT)) {
      this.forget(NEW);
      return;
    }
    if (this.timers.has(key)) {
      void this.save(key);
      return;
    }
    const phrase = this.find(key);
    if (draft && phrase && !this.saving.has(key) && draftsEqual(draft, draftOf(phrase))) this.drafts.delete(key);
  }

  /** Drops everything the page holds for `key` but the phrase itself. */
  forget(key: string): void {
    this.cancelTimer(key);
    this.drafts.delete(key);
    this.states.delete(key);
    this.issues.delete(key);
    this.changed();
  }

  select(key: string | null): void {
    if (key === this.selected) return;
    const previous = this.selected;
    this.selected = key;
    if (previous !== null) this.leave(previous);
    this.changed();
  }

  /** Starts (or returns to) the phrase being created. */
  startNew(): void {
    if (!this.drafts.has(NEW)) this.drafts.set(NEW, EMPTY_DRAFT);
    this.select(NEW);
    this.changed();
  }

  /**
   * After the list, the selection or the order changed: a selection that
   * points nowhere moves to the first phrase shown, else to the new phrase,
   * else to nothing. Returns whether it moved.
   */
  keepValidSelection(ordered: readonly PhraseRecord[]): boolean {
    const current = this.selected;
    if (current === NEW && this.drafts.has(NEW)) return false;
    if (current !== null && current !== NEW && this.find(current)) return false;
    if (current !== null && current !== NEW) this.forget(current);
    const next = ordered[0] ? String(ordered[0].id) : this.drafts.has(NEW) ? NEW : null;
    if (next === current) return false;
    this.selected = next;
    this.changed();
    return true;
  }

  /** Stars or unstars a phrase at once; the error text when the program refused, after putting it back. */
  async toggleFavorite(id: number): Promise<string | null> {
    const flip = () => {
      this.phrases = this.phrases?.map((phrase) => (phrase.id === id ? { ...phrase, favorite: !phrase.favorite } : phrase)) ?? null;
      this.changed();
    };
    const phrase = this.phrases?.find((p) => p.id === id);
    if (!phrase) return null;
    flip();
    let error: string | null;
    try {
      const reply = await this.commands.setPhraseFavorite(id, !phrase.favorite);
      error = reply.status === "error" ? reply.error : null;
    } catch (failure) {
      error = message(failure);
    }
    if (error !== null) flip();
    return error;
  }

  /**
   * Deletes the phrase `key` (discards the new one); the error text when the
   * program refused. A deleted selection moves to the first other phrase of `ordered`.
   */
  async remove(key: string, ordered: readonly PhraseRecord[]): Promise<string | null> {
    if (key !== NEW) {
      try {
        const reply = await this.commands.deletePhrase(Number(key));
        if (reply.status === "error") return reply.error;
      } catch (failure) {
        return message(failure);
      }
      this.phrases = this.phrases?.filter((phrase) => String(phrase.id) !== key) ?? null;
    }
    this.forget(key);
    if (this.selected === key) {
      const next = ordered.find((phrase) => String(phrase.id) !== key);
      this.selected = next ? String(next.id) : null;
    }
    this.changed();
    return null;
  }

  /** Saves every edit still waiting for its timer (the page is going away). */
  flushAll(): void {
    for (const key of [...this.timers.keys()]) void this.save(key);
  }
}
