// What the About page shows when the program's answers fail.

/** The version shown when the shell cannot say which one runs. */
export const FALLBACK_VERSION = "0.1.2";

/** What a folder row shows: the path, or the error of a failed lookup. */
export type FolderState = { kind: "loading" } | { kind: "path"; path: string } | { kind: "failed"; error: string };

/** A failed lookup's text: the failure's own text when it has one. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "";
}
