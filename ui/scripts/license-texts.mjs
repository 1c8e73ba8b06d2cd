#!/usr/bin/env node
// Gathers the licence texts of every component the program bundles or links
// from where the build took that component: the Debian package's copyright
// file, the npm package's licence file, ONNX Runtime's restored package, or
// the file kept beside a downloaded resource. The texts are read at build
// time so they follow the installed versions; a component whose file is
// missing or empty stops the build, naming the component, instead of
// shipping without its licence.
//
// Usage: license-texts.mjs --manifest FILE --out FILE [--depfile FILE]
//   [--debian-doc DIR] [--common-licenses DIR] [--node-modules DIR]
//   [--onnxruntime DIR] [--resources DIR]
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const UI = resolve(dirname(fileURLToPath(import.meta.url)), "..");

const DEFAULT_ROOTS = {
  debian: "/usr/share/doc",
  common: "/usr/share/common-licenses",
  npm: join(UI, "node_modules"),
  onnxruntime: join(UI, "..", ".deps", "onnxruntime"),
  resources: join(UI, "..", "resources"),
};

/**
 * Where a component's licence file is, what to install when it is not there,
 * and the file named as the page may show it (no path of the build machine's,
 * so every checkout builds the same pages).
 */
function locate(component, roots) {
  const from = component.from ?? {};
  if (from.debian) return { path: join(roots.debian, from.debian, "copyright"), hint: `install the Debian package ${from.debian}`, source: `the Debian package ${from.debian} (its copyright file)` };
  if (from.npm) return { path: join(roots.npm, from.npm), hint: "run scripts/setup (npm ci in ui/)", source: npmSource(from.npm) };
  if (from.onnxruntime) return { path: join(roots.onnxruntime, from.onnxruntime), hint: "run scripts/setup (it restores ONNX Runtime)", source: `the ONNX Runtime package (${from.onnxruntime})` };
  if (from.resources) return { path: join(roots.resources, from.resources), hint: "it is kept in the repository beside the resource", source: `the program's resources (${from.resources})` };
  return null;
}

/** "the npm package geist (LICENSE.txt)" for "geist/LICENSE.txt"; scoped names keep their scope. */
function npmSource(file) {
  const parts = file.split("/");
  const length = parts[0].startsWith("@") ? 2 : 1;
  return `the npm package ${parts.slice(0, length).join("/")} (${parts.slice(length).join("/")})`;
}

function readText(path) {
  try {
    return readFileSync(path, "utf8").replace(/\r\n?/g, "\n").replace(/[ \t]+$/gm, "").trim();
  } catch {
    return null;
  }
}

/**
 * The texts of the manifest's components and of the common licences they
 * refer to, with the files read; or the faults, one line each.
 */
export function gatherLicenseTexts(manifest, roots = {}) {
  const where = { ...DEFAULT_ROOTS, ...roots };
  const texts = {};
  const referred = {};
  const read = [];
  const faults = [];
  for (const group of manifest.groups ?? []) {
    for (const component of group.components ?? []) {
      const place = locate(component, where);
      if (!place) {
        faults.push(`${component.name}: the manifest names no licence file`);
        continue;
      }
      const text = readText(place.path);
      if (!text) {
        faults.push(`${component.name}: its licence file ${place.path} is ${text === null ? "missing" : "empty"} (${place.hint})`);
        continue;
      }
      texts[component.name] = { source: place.source, text };
      read.push(resolve(place.path));
      for (const id of component.refers ?? []) {
        if (id in referred) continue;
        if (!(id in (manifest.referred ?? {}))) {
          faults.push(`${component.name}: refers to the licence ${id}, which the manifest does not name`);
          continue;
        }
        const path = join(where.common, id);
        const full = readText(path);
        if (!full) {
          faults.push(`${component.name}: the text of ${id} it refers to, ${path}, is ${full === null ? "missing" : "empty"}`);
          continue;
        }
        referred[id] = full;
        read.push(resolve(path));
      }
    }
  }
  return { texts, referred, read, faults };
}

function depfileLine(target, files) {
  const escape = (path) => path.replace(/([ #$\\])/g, "\\$1");
  return `${escape(target)}: ${files.map(escape).join(" \\\n  ")}\n`;
}

function parseArguments(argv) {
  const names = {
    "--manifest": "manifest",
    "--out": "out",
    "--depfile": "depfile",
    "--debian-doc": "debian",
    "--common-licenses": "common",
    "--node-modules": "npm",
    "--onnxruntime": "onnxruntime",
    "--resources": "resources",
  };
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const key = names[argv[i]];
    if (!key || argv[i + 1] === undefined) throw new Error(`unknown or incomplete argument ${argv[i]}`);
    options[key] = argv[i + 1];
  }
  if (!options.manifest || !options.out) throw new Error("--manifest and --out are required");
  return options;
}

function main(argv) {
  let options;
  try {
    options = parseArguments(argv);
  } catch (error) {
    console.error(`license-texts: ${error.message}`);
    return 2;
  }
  const { manifest: manifestPath, out, depfile, ...roots } = options;
  const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
  const { texts, referred, read, faults } = gatherLicenseTexts(manifest, roots);
  if (faults.length > 0) {
    console.error("license-texts: the licences document cannot be made without these licence texts:");
    for (const fault of faults) console.error(`  ${fault}`);
    return 1;
  }
  mkdirSync(dirname(out), { recursive: true });
  // Written whole and then renamed: the web build never reads half a file.
  writeFileSync(`${out}.tmp`, `${JSON.stringify({ texts, referred }, null, 1)}\n`);
  renameSync(`${out}.tmp`, out);
  if (depfile) writeFileSync(depfile, depfileLine(out, [resolve(manifestPath), ...read]));
  return 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = main(process.argv.slice(2));
}
