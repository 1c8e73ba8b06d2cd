// Test support: the files below a folder, for tests that read the pages'
// sources as text.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";

/** Every file below `folder` that `keep` accepts; folders `skip` names are not entered. */
export function sourceFiles(folder: string, keep: (name: string) => boolean, skip: (name: string) => boolean = () => false): string[] {
  const out: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) {
      if (!skip(name)) out.push(...sourceFiles(path, keep, skip));
    } else if (keep(name)) {
      out.push(path);
    }
  }
  return out;
}
