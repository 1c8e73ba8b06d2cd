// What this edition of the program offers the main window: asked once per
// page load, each answer kept for the page's life. Until an answer comes a
// feature counts as absent; a probe that fails counts as no.
import { useEffect, useState } from "preact/hooks";
import { commands } from "../../shared/ipc/commands";
import type { EditionFeatures } from "./sections";

let known: Partial<EditionFeatures> = {};
const subscribers = new Set<(known: Partial<EditionFeatures>) => void>();
let asked = false;

function answer(feature: keyof EditionFeatures, probe: () => Promise<boolean>): void {
  probe()
    .then((supported) => supported === true)
    .catch(() => false)
    .then((supported) => {
      known = { ...known, [feature]: supported };
      for (const subscriber of [...subscribers]) subscriber(known);
    });
}

function ask(): void {
  if (asked) return;
  asked = true;
  answer("aiChat", () => commands.aiChatSupported());
  answer("cloudPostProcess", () => commands.cloudPostProcessSupported());
}

/** The answers so far (`known`) and the features as the page acts on them (`features`). */
export function useEdition(): { known: Partial<EditionFeatures>; features: EditionFeatures } {
  const [current, setCurrent] = useState(known);
  useEffect(() => {
    subscribers.add(setCurrent);
    setCurrent(known);
    ask();
    return () => void subscribers.delete(setCurrent);
  }, []);
  return { known: current, features: { aiChat: current.aiChat === true, cloudPostProcess: current.cloudPostProcess === true } };
}
