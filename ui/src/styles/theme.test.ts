import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { sourceFiles } from "../testing/sourceFiles";

const SRC = fileURLToPath(new URL("..", import.meta.url));
const theme = readFileSync(new URL("./theme.css", import.meta.url), "utf8");

function declared(block: string): Set<string> {
  return new Set([...block.matchAll(/(--color-[\w-]+)\s*:/g)].map((match) => match[1]!));
}

const darkStart = theme.indexOf("@media (prefers-color-scheme: dark)");
const light = declared(theme.slice(0, darkStart));
const dark = declared(theme.slice(darkStart, theme.indexOf("\n}\n", darkStart)));

it("every colour token a page uses exists, and the dark set only changes tokens the light set has", () => {
  const unknown: string[] = [];
  for (const file of sourceFiles(SRC, (name) => /\.(css|tsx?)$/.test(name) && !/\.test\.tsx?$/.test(name)))
    for (const match of readFileSync(file, "utf8").matchAll(/var\(\s*(--color-[\w-]+)/g))
      if (!light.has(match[1]!)) unknown.push(`${file.slice(SRC.length)}: ${match[1]}`);
  expect(unknown).toEqual([]);
  expect([...dark].filter((token) => !light.has(token))).toEqual([]);
  expect(dark.size).toBeGreaterThan(0);
});
