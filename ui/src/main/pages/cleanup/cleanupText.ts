// Texts of the Cleanup page that depend on a value.
import type { CommandResult, WritingMode } from "../../../shared/ipc/commands";

/** The offline grammar checker as the page names it. */
export const ENGINE_NAME = "built-in English checker";

/** What the try-it box starts with: double blanks, a stray space before a comma and misspellings. */
export const TRY_IT_SAMPLE = "this is an  test ,it has recieve  erors";

export function describeWritingMode(mode: WritingMode): string {
  return mode === "letter"
    ? "Letter / email: fuller grammar plus clarity suggestions. Clarity suggestions are never auto-applied by the hotkey."
    : "Clinical note: only spelling, doubled-letter typos and spacing. Chart shorthand (pt, c/o, s/p, w/, x3…) is never flagged, and the hotkey only auto-fixes doubled letters and spacing.";
}

/** The auto-fix box's text for the clean-up's reply. */
export function autoFixOutput(reply: CommandResult<string>): string {
  if (reply.status === "error") return `Error: ${reply.error}`;
  return reply.data === "" ? "(no change)" : reply.data;
}

const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

/** A model file's size: in GB from 1 GiB on (one decimal below 10), else in whole MB. */
export function formatModelSize(bytes: number): string {
  if (bytes >= GIB) {
    const gb = bytes / GIB;
    return gb < 10 ? `${gb.toFixed(1)} GB` : `${Math.round(gb)} GB`;
  }
  return `${Math.round(bytes / MIB)} MB`;
}
