// The release notes compiled into the page, one file per version.
import { notesFromFiles, type ReleaseNote } from "./version";

const files = import.meta.glob<string>("./notes/*.md", { eager: true, query: "?raw", import: "default" });

export const releaseNotes: ReleaseNote[] = notesFromFiles(files);
