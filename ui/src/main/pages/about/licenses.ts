// The open-source licences document shown from the About page: who holds each
// component the program ships or links, under which licence, and then the
// full licence texts. The components are listed in licenseComponents.json;
// their texts are gathered from the installed packages at build time
// (ui/scripts/license-texts.mjs), so the list and the texts cannot part.
import components from "./licenseComponents.json";

export type LicenseComponent = {
  name: string;
  licence: string;
  holders: string;
  /** The licences it is under, by their short names (what the tests look for in its text). */
  ids?: string[];
  /** The common licences its notice points to instead of carrying their text. */
  refers?: string[];
};

export type LicenseGroup = { heading: string; note?: string; components: LicenseComponent[] };

export type LicenseManifest = { groups: LicenseGroup[]; referred: Record<string, string> };

/** What the build gathered: each component's licence file and the common licences they refer to. */
export type LicenseTexts = {
  texts: Record<string, { source: string; text: string }>;
  referred: Record<string, string>;
};

export const LICENSE_MANIFEST: LicenseManifest = components;

const OWNER_LINES = `# Open-source licenses

Murmex is made by Murmex Health Ltd.

Murmex includes the components listed below. Each is licensed by its holders under the terms shown; nothing here changes those terms. The full license texts follow the list.`;

/**
 * A fenced block that shows `text` exactly: the renderer closes a fence at
 * the first line opening with the same marker, so the marker is one that
 * no line of the text opens with.
 */
function verbatim(text: string): string {
  const opens = (marker: string) => text.split("\n").some((line) => line.trim().startsWith(marker));
  const marker = opens("```") ? "~~~" : "```";
  return `${marker}text\n${text}\n${marker}`;
}

/** The document as Markdown; `brandName` replaces the program's name in the written part only. */
export function licensesDocument(brandName: string, gathered: LicenseTexts, manifest: LicenseManifest = LICENSE_MANIFEST): string {
  const parts = [OWNER_LINES.replaceAll("Murmex", brandName)];
  for (const group of manifest.groups) {
    parts.push(`## ${group.heading}`);
    if (group.note) parts.push(group.note.replaceAll("Murmex", brandName));
    if (group.components.length > 0) parts.push(group.components.map((c) => `- ${c.name}: ${c.licence}, ${c.holders.replace(/\.?$/, ".")}`).join("\n"));
  }
  parts.push("## Full license texts");
  const referred = new Set<string>();
  for (const group of manifest.groups) {
    for (const component of group.components) {
      // The build refuses a component without its text; a missing one here
      // means the texts and this list come from different builds.
      const file = gathered.texts[component.name];
      parts.push(`### ${component.name}`);
      if (file) parts.push(`Taken from ${file.source}.`);
      parts.push(verbatim(file?.text ?? ""));
      for (const id of component.refers ?? []) referred.add(id);
    }
  }
  for (const id of referred) parts.push(`### ${manifest.referred[id] ?? id}`, verbatim(gathered.referred[id] ?? ""));
  return `${parts.join("\n\n")}\n`;
}
