// The import dialog's pure rules: each item's default choice, what a choice
// makes of the item, the counts the footer shows, the spoken triggers an item
// would lose, and the reading of an import error text.
import type { ImportAction, ImportPreviewItem } from "../../shared/ipc/commands";

export type Fate = "add" | "replace" | "skip";

type Item = Pick<ImportPreviewItem, "conflict" | "dropped_aliases">;

/** A phrase whose shortcut the library already uses is skipped unless the user says otherwise. */
export function defaultAction(item: Item): ImportAction {
  return item.conflict ? "skip" : "import";
}

export function fateOf(item: Item, action: ImportAction): Fate {
  if (action === "skip") return "skip";
  if (item.conflict) {
    if (action === "import") return "skip";
    if (action === "replace") return "replace";
  }
  return "add";
}

export type FateCounts = Record<Fate, number>;

export function countFates(items: readonly Item[], actions: readonly ImportAction[]): FateCounts {
  const counts: FateCounts = { add: 0, replace: 0, skip: 0 };
  items.forEach((item, i) => counts[fateOf(item, actions[i] ?? defaultAction(item))]++);
  return counts;
}

/** The item's spoken triggers that the import would leave out under `action`. */
export function droppedAliases(item: Item, action: ImportAction): string[] {
  switch (fateOf(item, action)) {
    case "add":
      return item.dropped_aliases;
    case "replace":
      return item.conflict?.replace_dropped_aliases ?? [];
    case "skip":
      return [];
  }
}

export const IMPORT_ERROR_CODES = ["bad_link", "bad_encoding", "too_large", "host_not_allowed", "fetch_failed", "bad_pack", "stale"] as const;
export type ImportErrorCode = (typeof IMPORT_ERROR_CODES)[number] | "unknown";

/** "import:<code>|<detail>" read into its parts; anything else is an unknown error whose detail is the whole text. */
export function parseImportError(text: string): { code: ImportErrorCode; detail: string } {
  const prefix = "import:";
  if (text.startsWith(prefix)) {
    const rest = text.slice(prefix.length);
    const bar = rest.indexOf("|");
    const code = bar < 0 ? rest : rest.slice(0, bar);
    if ((IMPORT_ERROR_CODES as readonly string[]).includes(code)) {
      return { code: code as ImportErrorCode, detail: bar < 0 ? "" : rest.slice(bar + 1) };
    }
  }
  return { code: "unknown", detail: text };
}
