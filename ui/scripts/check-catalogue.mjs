#!/usr/bin/env node
// Checks the interface-text catalogue: the English tree holds exactly the
// agreed keys per group, the list of keys the other languages translate names
// only English keys and matches its agreed size per group, and every text uses
// well-formed placeholders, plural pairs and element markers. Without
// arguments it reads the catalogue beside this script; it also takes the
// English file and the translated-key list as two paths. Exits 1 on any fault.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// Group -> [English keys, keys the other languages translate].
export const GROUP_SIZES = {
  tray: [7, 7],
  sidebar: [17, 12],
  chat: [72, 0],
  onboarding: [82, 54],
  modelSelector: [32, 30],
  settings: [424, 234],
  speechStatus: [17, 0],
  footer: [20, 9],
  whatsNew: [1, 1],
  common: [8, 7],
  accessibility: [2, 2],
  errors: [14, 14],
  appLanguage: [2, 2],
  overlay: [34, 0],
  phraseImport: [41, 0],
  phrases: [75, 0],
  shell: [14, 0],
  home: [52, 0],
  compactBar: [6, 0],
};
export const TOTAL_ENGLISH = 920;
export const TOTAL_TRANSLATED = 372;

const PLACEHOLDER = /\{\{([^{}]*)\}\}/g;
const PLACEHOLDER_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;
const MARKER = /<\/?([A-Za-z]*)(\/?)>/g;

// Every leaf of the tree as [path segments, value], in document order.
export function leaves(tree, path = []) {
  const out = [];
  for (const [name, value] of Object.entries(tree)) {
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      out.push(...leaves(value, [...path, name]));
    } else {
      out.push([[...path, name], value]);
    }
  }
  return out;
}

// Looks a dotted key up in the tree. A group name may itself hold dots (a
// speech-model id such as parakeet-tdt-0.6b-v2), so at each level every child
// whose name starts the rest of the key is tried, not just the first segment.
export function resolve(tree, key) {
  if (tree === null || typeof tree !== "object") return undefined;
  for (const [name, value] of Object.entries(tree)) {
    if (key === name) return value;
    if (key.startsWith(name + ".")) {
      const found = resolve(value, key.slice(name.length + 1));
      if (found !== undefined) return found;
    }
  }
  return undefined;
}

// The faults of one text, as messages.
export function textFaults(text) {
  const faults = [];
  for (const [, name] of text.matchAll(PLACEHOLDER)) {
    if (!PLACEHOLDER_NAME.test(name)) faults.push(`malformed placeholder {{${name}}}`);
  }
  const rest = text.replace(PLACEHOLDER, "");
  if (rest.includes("{{") || rest.includes("}}")) faults.push("unbalanced placeholder braces");

  let openCode = 0;
  for (const [tag, name, selfClosing] of text.matchAll(MARKER)) {
    if (tag === "<keys/>") continue;
    if (name === "code" && !selfClosing) {
      openCode += tag.startsWith("</") ? -1 : 1;
      if (openCode < 0 || openCode > 1) break;
      continue;
    }
    faults.push(`unknown element marker ${tag}`);
  }
  if (openCode !== 0) faults.push("unbalanced <code> marker");
  return faults;
}

export function checkCatalogue(english, translatedKeys) {
  const faults = [];
  const entries = leaves(english);
  const perGroup = new Map();
  const dotted = new Set();

  for (const [path, value] of entries) {
    const key = path.join(".");
    if (typeof value !== "string") {
      faults.push(`${key}: the value is not a text`);
      continue;
    }
    if (value.trim() === "") faults.push(`${key}: empty text`);
    for (const fault of textFaults(value)) faults.push(`${key}: ${fault}`);
    perGroup.set(path[0], (perGroup.get(path[0]) ?? 0) + 1);
    dotted.add(key);
  }
  for (const key of dotted) {
    const pair = key.endsWith("_one") ? key.slice(0, -4) + "_other" : key.endsWith("_other") ? key.slice(0, -6) + "_one" : null;
    if (pair && !dotted.has(pair)) faults.push(`${key}: plural form without ${pair}`);
  }

  for (const group of perGroup.keys()) {
    if (!(group in GROUP_SIZES)) faults.push(`unknown group ${group}`);
  }
  for (const [group, [expected]] of Object.entries(GROUP_SIZES)) {
    const found = perGroup.get(group) ?? 0;
    if (found !== expected) faults.push(`group ${group}: ${found} English keys, expected ${expected}`);
  }
  if (entries.length !== TOTAL_ENGLISH) faults.push(`${entries.length} English keys, expected ${TOTAL_ENGLISH}`);

  if (!Array.isArray(translatedKeys)) {
    faults.push("the translated-key list is not an array");
    return faults;
  }
  const translatedPerGroup = new Map();
  const seen = new Set();
  translatedKeys.forEach((key, i) => {
    if (typeof key !== "string") {
      faults.push(`translated entry ${i} is not a text`);
      return;
    }
    if (seen.has(key)) faults.push(`translated key ${key} listed twice`);
    seen.add(key);
    if (i > 0 && !(translatedKeys[i - 1] < key)) faults.push(`translated key ${key} is out of order`);
    if (typeof resolve(english, key) !== "string") faults.push(`translated key ${key} has no English text`);
    const group = key.split(".")[0];
    translatedPerGroup.set(group, (translatedPerGroup.get(group) ?? 0) + 1);
  });
  for (const group of translatedPerGroup.keys()) {
    if (!(group in GROUP_SIZES)) faults.push(`translated keys of unknown group ${group}`);
  }
  for (const [group, [, expected]] of Object.entries(GROUP_SIZES)) {
    const found = translatedPerGroup.get(group) ?? 0;
    if (found !== expected) faults.push(`group ${group}: ${found} translated keys, expected ${expected}`);
  }
  if (translatedKeys.length !== TOTAL_TRANSLATED) {
    faults.push(`${translatedKeys.length} translated keys, expected ${TOTAL_TRANSLATED}`);
  }
  return faults;
}

function main(argv) {
  const here = dirname(fileURLToPath(import.meta.url));
  const i18n = join(here, "..", "src", "shared", "i18n");
  const englishPath = argv[0] ?? join(i18n, "locales", "en", "translation.json");
  const translatedPath = argv[1] ?? join(i18n, "translated-keys.json");
  let english, translated;
  try {
    english = JSON.parse(readFileSync(englishPath, "utf8"));
    translated = JSON.parse(readFileSync(translatedPath, "utf8"));
  } catch (error) {
    console.error(`cannot read the catalogue: ${error.message}`);
    return 1;
  }
  const faults = checkCatalogue(english, translated);
  for (const fault of faults) console.error(fault);
  if (faults.length > 0) {
    console.error(`${faults.length} fault(s) in the catalogue`);
    return 1;
  }
  console.log(`catalogue ok: ${TOTAL_ENGLISH} English keys, ${TOTAL_TRANSLATED} translated`);
  return 0;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  process.exitCode = main(process.argv.slice(2));
}
