import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { sourceFiles } from "./testing/sourceFiles";

const SRC = fileURLToPath(new URL(".", import.meta.url));

// Texts from outside (transcripts, titles, file names, translations) reach
// the pages as text: no page writes markup into the document, and none runs
// code made from text, which the pages' policy would refuse anyway.
it("no page source writes markup or evaluates text", () => {
  const MARKUP = /\b(innerHTML|outerHTML|dangerouslySetInnerHTML|insertAdjacentHTML|document\.write|eval|new Function)\b/;
  const found = sourceFiles(SRC, (name) => /\.(tsx?|html)$/.test(name) && !/\.test\.tsx?$/.test(name)).flatMap((file) =>
    readFileSync(file, "utf8")
      .split("\n")
      .map((line, index) => ({ line, index }))
      .filter(({ line }) => MARKUP.test(line))
      .map(({ line, index }) => `${file.slice(SRC.length)}:${index + 1}: ${line.trim()}`),
  );
  expect(found).toEqual([]);
});
