// Version triples and the choice of the release note to show after an update.

export type VersionTriple = [number, number, number];

/** major.minor.patch at the start of the text, after trimming and one leading "v"; null otherwise. */
export function parseVersion(text: string): VersionTriple | null {
  const match = /^(\d+)\.(\d+)\.(\d+)/.exec(text.trim().replace(/^[vV]/, ""));
  if (!match) return null;
  return [Number(match[1]), Number(match[2]), Number(match[3])];
}

/** Negative, zero or positive as `a` is below, equal to or above `b`; a side that does not parse counts as equal. */
export function compareVersions(a: string, b: string): number {
  const x = parseVersion(a);
  const y = parseVersion(b);
  if (!x || !y) return 0;
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i]! - y[i]!;
  return 0;
}

export type ReleaseNote = { version: string; markdown: string };

function highest(notes: ReleaseNote[]): ReleaseNote | null {
  let best: ReleaseNote | null = null;
  for (const note of notes) if (!best || compareVersions(note.version, best.version) > 0) best = note;
  return best;
}

/**
 * The note to show for the running version: the highest of the notes not
 * above it and, when the last seen version parses, strictly above that.
 */
export function pickNote(notes: ReleaseNote[], current: string, lastSeen: string): ReleaseNote | null {
  if (!parseVersion(current)) return null;
  const seen = parseVersion(lastSeen) !== null;
  return highest(
    notes.filter((note) => compareVersions(note.version, current) <= 0 && (!seen || compareVersions(note.version, lastSeen) > 0)),
  );
}

export function latestNote(notes: ReleaseNote[]): ReleaseNote | null {
  return highest(notes);
}

/** The notes of files named "<version>.md"; a name that is not a version is left out. */
export function notesFromFiles(files: Record<string, string>): ReleaseNote[] {
  const notes: ReleaseNote[] = [];
  for (const [path, markdown] of Object.entries(files)) {
    const version = (path.split("/").pop() ?? "").replace(/\.md$/, "");
    if (path.endsWith(".md") && parseVersion(version)) notes.push({ version, markdown });
  }
  return notes;
}
