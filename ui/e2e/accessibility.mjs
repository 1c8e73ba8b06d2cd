// The accessibility checker (axe-core) run on a page the browser tests hold
// open. Its script goes in through the browser's own evaluation channel, not
// as a tag of the page: the pages' content-security policy refuses scripts of
// any other origin, and a page that loosened its policy for a test would no
// longer be the page the program shows.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { artifactPath } from "./harness.mjs";

const checker = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/**
 * Colour pairs whose contrast the pages do not choose: the theme gives both
 * colours for that very use, so they stay as they are. Each is left out only
 * on the elements named (`on`, a selector the element or an ancestor
 * matches), and only in exactly these colours as the checker computes them
 * (after transparency); anything else is held to the contrast it asks for.
 */
export const THEME_PAIRS = [
  // Quiet on purpose beside the words being dictated, and under the findings they explain.
  { text: "#8b968e", background: "#ffffff", on: ".ov-foot-meta", why: "--color-faint on --color-panel, light: the recording card's timer and on-device note" },
  { text: "#6d786f", background: "#1e211d", on: ".ov-foot-meta", why: "--color-faint on --color-panel, dark: the recording card's timer and on-device note" },
  { text: "#8b968e", background: "#ffffff", on: ".rv-hints", why: "--color-faint on --color-panel, light: the review card's key hints" },
  { text: "#6d786f", background: "#1e211d", on: ".rv-hints", why: "--color-faint on --color-panel, dark: the review card's key hints" },
  // The accent fill with the theme's own text colour for it; no text colour
  // of the theme but black would read on it in the light scheme.
  {
    text: "#ffffff",
    background: "#059669",
    on: ".rv-chip, .rv-filled, .rp-mode.is-on",
    why: "--color-on-accent-fill on --color-background-ui, light: the review card's selected chip and Apply button, the current writing mode",
  },
  // A step behind the chosen replacement, which is drawn in the full colour.
  { text: "#4fa089", background: "#ffffff", on: ".rp-replacement", why: "--color-accent-text at 70% on --color-panel, light: a suggestion's replacements not chosen" },
];

/**
 * Waits until the transitions and the entry animations of the page have
 * reached their end (the endless ones, spinners and carets, run on), so the
 * checker reads the colours the page rests at.
 */
async function settled(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
}

/**
 * The serious and critical findings of the checker on `page` as it shows now,
 * one line each (rule, element, what is wrong), with the theme's own colour
 * pairs left out.
 */
export async function seriousFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(checker);
  await settled(page);
  return page.evaluate(async (pairs) => {
    const { violations } = await window.axe.run(document, { resultTypes: ["violations"], elementRef: true });
    const lines = [];
    for (const { id, nodes } of violations) {
      for (const node of nodes) {
        if (node.impact !== "serious" && node.impact !== "critical") continue;
        const where = `${id} ${node.target.join(" ")}`;
        const contrast = id === "color-contrast" ? [...node.any, ...node.all].find((check) => check.data?.contrastRatio)?.data : null;
        if (!contrast) {
          lines.push(`${where}: ${node.failureSummary?.replace(/\s+/g, " ").trim()}`);
          continue;
        }
        const { fgColor, bgColor, contrastRatio, expectedContrastRatio } = contrast;
        const themes = ({ text, background, on }) => text === fgColor && background === bgColor && node.element?.closest(on);
        if (!pairs.some(themes)) lines.push(`${where}: ${fgColor} on ${bgColor} is ${contrastRatio}:1, needs ${expectedContrastRatio}`);
      }
    }
    return lines;
  }, THEME_PAIRS);
}

/**
 * Runs the checker on `page` in the light and the dark scheme and fails,
 * naming `where`, on any serious or critical finding; the page is left in the
 * scheme it had. With `screenshot`, each scheme's view is saved under that
 * name for a person to look at.
 */
export async function assertAccessible(page, where, { screenshot } = {}) {
  const before = await page.evaluate(() => (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light"));
  const found = [];
  try {
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const line of await seriousFindings(page)) found.push(`${where}, ${scheme}: ${line}`);
      if (screenshot) await page.screenshot({ path: artifactPath(`${screenshot}-${scheme}.png`) });
    }
  } finally {
    await page.emulateMedia({ colorScheme: before });
  }
  if (found.length) throw new Error(`accessibility findings:\n${found.join("\n")}`);
}
