// A one-shot request another page leaves for the Phrases page before moving
// there: start a new phrase, or open one for editing. The Phrases page takes
// it once its library has loaded.
export type PhraseIntent = { kind: "new" } | { kind: "edit"; id: number };

let waiting: PhraseIntent | null = null;

export function requestPhraseIntent(intent: PhraseIntent): void {
  waiting = intent;
}

export function hasPhraseIntent(): boolean {
  return waiting !== null;
}

/** The waiting request, cleared as it is read. */
export function takePhraseIntent(): PhraseIntent | null {
  const intent = waiting;
  waiting = null;
  return intent;
}
