import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { parseBlocks } from "../../updates/markdown";
// Made by the build from the installed packages; missing until it has run.
import gathered from "./generated/licenseTexts.json";
import { LICENSE_MANIFEST, licensesDocument, type LicenseManifest, type LicenseTexts } from "./licenses";

// A sentence each licence's full text has and a summary or a wrong file
// would not; whitespace is compared collapsed, as packagers re-wrap texts.
const CHARACTERISTIC: Record<string, string> = {
  MIT: "Permission is hereby granted, free of charge, to any person obtaining a copy",
  ISC: "Permission to use, copy, modify, and/or distribute this software for any purpose with or without fee is hereby granted",
  curl: "Permission to use, copy, modify, and distribute this software for any purpose with or without fee is hereby granted, provided that the above copyright notice and this permission notice appear in all copies",
  "BSD-2-Clause": "Redistributions in binary form must reproduce the above copyright notice",
  "BSD-3-Clause": "Neither the name of",
  "Apache-2.0": "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION",
  "LGPL-2": "GNU LIBRARY GENERAL PUBLIC LICENSE Version 2, June 1991",
  "LGPL-2.1": "GNU LESSER GENERAL PUBLIC LICENSE Version 2.1, February 1999",
  "MPL-1.1": "Mozilla Public License Version 1.1",
  "OFL-1.1": "SIL OPEN FONT LICENSE Version 1.1",
  "public-domain": "put on the public domain",
};

const collapsed = (text: string) => text.replace(/\s+/g, " ");

type Blocks = ReturnType<typeof parseBlocks>;

/** The names the document lists (the items "Name: licence, holders." before the full texts). */
function listedNames(blocks: Blocks): string[] {
  const end = blocks.findIndex((block) => block.kind === "heading" && block.text === "Full license texts");
  return blocks
    .slice(0, end)
    .flatMap((block) => (block.kind === "list" ? block.items.flatMap((item) => item.blocks) : []))
    .map((block) => (block.kind === "paragraph" ? /^(.+?): .+, .+[^.]\.$/.exec(block.text)?.[1] : undefined))
    .filter((name): name is string => name !== undefined);
}

/** The verbatim block in the full texts' section `title`, as the renderer sees it. */
function fullText(blocks: Blocks, title: string): string | undefined {
  const start = blocks.findIndex((block) => block.kind === "heading" && block.text === "Full license texts");
  const at = blocks.findIndex((block, index) => index > start && block.kind === "heading" && block.text === title);
  if (at < 0) return undefined;
  const section = blocks.slice(at + 1);
  const end = section.findIndex((block) => block.kind === "heading");
  const code = section.slice(0, end < 0 ? undefined : end).find((block) => block.kind === "code");
  return code?.kind === "code" ? code.text : undefined;
}

describe("licences document", () => {
  const blocks = parseBlocks(licensesDocument("Murmex", gathered as LicenseTexts));
  const components = new Map(LICENSE_MANIFEST.groups.flatMap((group) => group.components).map((c) => [c.name, c]));
  const listed = listedNames(blocks);

  it("lists every component of the manifest", () => {
    expect(listed).toEqual([...components.keys()]);
  });

  it.each(listed)("%s has its full licence text", (name) => {
    const component = components.get(name)!;
    const own = fullText(blocks, name);
    expect(own, "the component's own licence file").toBeTruthy();
    expect(own).toBe(gathered.texts[name as keyof typeof gathered.texts]?.text);
    // A notice that points to a common licence names its file; the page
    // carries that text only for the components whose notices do.
    for (const id of component.refers ?? []) {
      // "LGPL-2" is not "LGPL-2.1": no version part may follow the name.
      expect(own, `${name} refers to ${id}`).toMatch(new RegExp(`common-licenses/${id.replaceAll(".", "\\.")}(?!\\.?\\d)`));
    }
    const referred = (component.refers ?? []).map((id) => fullText(blocks, LICENSE_MANIFEST.referred[id]!) ?? "");
    const everything = collapsed([own, ...referred].join("\n"));
    const ids = component.ids ?? [];
    expect(ids, "the licences the component is under").not.toEqual([]);
    for (const id of ids) {
      expect(CHARACTERISTIC[id], `a characteristic sentence of ${id}`).toBeDefined();
      expect(everything, `${name} under ${id}`).toContain(CHARACTERISTIC[id]);
    }
  });

  it("keeps a text whole when its lines open with a fence marker", () => {
    const manifest: LicenseManifest = {
      groups: [{ heading: "Parts", components: [{ name: "Fenced", licence: "MIT License", holders: "Someone" }] }],
      referred: {},
    };
    for (const text of ["```\nbetween\n```", "~~~ a\n# not a heading\n- nor a list"]) {
      const document = parseBlocks(licensesDocument("Murmex", { texts: { Fenced: { source: "x", text } }, referred: {} }, manifest));
      expect(fullText(document, "Fenced")).toBe(text);
    }
  });
});

describe("licence text gathering", () => {
  const script = fileURLToPath(new URL("../../../../scripts/license-texts.mjs", import.meta.url));
  let root = "";
  afterEach(() => rmSync(root, { recursive: true, force: true }));

  // A tree laid out like the installed packages, and a manifest of two components.
  function tree(files: Record<string, string>) {
    root = mkdtempSync(join(tmpdir(), "licence-texts-"));
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(join(root, path, ".."), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const manifest = {
      groups: [
        {
          heading: "Parts",
          components: [
            { name: "Alpha Lib", licence: "L", holders: "H", from: { debian: "libalpha-dev" }, refers: ["LGPL-2.1"] },
            { name: "Beta Kit", licence: "L", holders: "H", from: { npm: "beta/LICENSE" } },
          ],
        },
      ],
      referred: { "LGPL-2.1": "GNU Lesser General Public License 2.1" },
    };
    writeFileSync(join(root, "manifest.json"), JSON.stringify(manifest));
    const out = join(root, "out", "texts.json");
    const run = spawnSync(
      process.execPath,
      [script, "--manifest", join(root, "manifest.json"), "--out", out, "--depfile", join(root, "texts.d"),
        "--debian-doc", join(root, "doc"), "--common-licenses", join(root, "common"), "--node-modules", join(root, "npm")],
      { encoding: "utf8" },
    );
    return { run, out };
  }

  const complete = { "doc/libalpha-dev/copyright": "Alpha notice\r\n", "common/LGPL-2.1": "LGPL text", "npm/beta/LICENSE": "Beta licence" };

  it("writes every text and names each file it read", () => {
    const { run, out } = tree(complete);
    expect(run.status, run.stderr).toBe(0);
    expect(JSON.parse(readFileSync(out, "utf8"))).toEqual({
      texts: {
        "Alpha Lib": { source: "the Debian package libalpha-dev (its copyright file)", text: "Alpha notice" },
        "Beta Kit": { source: "the npm package beta (LICENSE)", text: "Beta licence" },
      },
      referred: { "LGPL-2.1": "LGPL text" },
    });
    const depfile = readFileSync(join(root, "texts.d"), "utf8");
    for (const file of Object.keys(complete)) expect(depfile).toContain(join(root, file));
  });

  it.each([
    ["a missing Debian copyright file", "doc/libalpha-dev/copyright", null, /Alpha Lib: .*libalpha-dev\/copyright is missing \(install the Debian package libalpha-dev\)/],
    ["an empty npm licence file", "npm/beta/LICENSE", " \n", /Beta Kit: .*beta\/LICENSE is empty/],
    ["a missing common licence", "common/LGPL-2.1", null, /Alpha Lib: the text of LGPL-2\.1 .* is missing/],
  ])("fails the build on %s, naming the component", (_, path, replacement, message) => {
    const files: Record<string, string> = { ...complete };
    if (replacement === null) delete files[path];
    else files[path] = replacement;
    const { run, out } = tree(files);
    expect(run.status).toBe(1);
    expect(run.stderr).toMatch(message);
    expect(() => readFileSync(out)).toThrow();
  });
});
