import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { sourceFiles } from "./testing/sourceFiles";

const SRC = fileURLToPath(new URL(".", import.meta.url));

// Texts from outside (transcripts, titles, file names, translations) reach
// the pages as text: no page writes markup into the document, and none runs
// code made from text, which the pages' policy would refuse anyway.
/** The lines of the pages' own sources (tests left out) that `pattern` finds, as "file:line: text". */
function linesMatching(pattern: RegExp): string[] {
  return sourceFiles(SRC, (name) => /\.(tsx?|html)$/.test(name) && !/\.test\.tsx?$/.test(name)).flatMap((file) =>
    readFileSync(file, "utf8")
      .split("\n")
      .map((line, index) => ({ line, index }))
      .filter(({ line }) => pattern.test(line))
      .map(({ line, index }) => `${file.slice(SRC.length)}:${index + 1}: ${line.trim()}`),
  );
}

it("no page source writes markup or evaluates text", () => {
  expect(linesMatching(/\b(innerHTML|outerHTML|dangerouslySetInnerHTML|insertAdjacentHTML|document\.write|eval|new Function)\b/)).toEqual([]);
});

// The pages run in two engines whose locale data differ (the browser's and
// the desktop's web view): dates are built from numbers, and no date or
// number is read back out of text, whether Intl formatted it or not.
it("no page source reads a date out of text", () => {
  expect(linesMatching(/\bDate\.parse\(|\bnew Date\(\s*[`"']|\bformatToParts\b|\.format\([^)]*\)\s*\.(slice|split|substring|substr|match)\(/)).toEqual([]);
});
