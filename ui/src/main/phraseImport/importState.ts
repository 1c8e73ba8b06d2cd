// The pack waiting for the user's decision, or the reason a pack was refused:
// one of the two at most, for the whole page load. The host in the full
// window shows whichever is set; the entry points on Home and Phrases set it.
import { useEffect, useState } from "preact/hooks";
import type { PhraseImportPreview } from "../../shared/ipc/commands";

export type ImportState = { preview: PhraseImportPreview | null; error: string | null };

let current: ImportState = { preview: null, error: null };
const subscribers = new Set<(state: ImportState) => void>();

function publish(next: ImportState): void {
  current = next;
  for (const subscriber of [...subscribers]) subscriber(current);
}

export const importState = {
  get current(): ImportState {
    return current;
  },
  show(preview: PhraseImportPreview): void {
    publish({ preview, error: null });
  },
  fail(error: string): void {
    publish({ preview: null, error });
  },
  clear(): void {
    publish({ preview: null, error: null });
  },
  subscribe(subscriber: (state: ImportState) => void): () => void {
    subscribers.add(subscriber);
    return () => void subscribers.delete(subscriber);
  },
};

export function useImportState(): ImportState {
  const [state, setState] = useState(current);
  useEffect(() => {
    setState(current);
    return importState.subscribe(setState);
  }, []);
  return state;
}
