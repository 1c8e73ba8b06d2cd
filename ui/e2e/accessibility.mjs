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
  // The recording card's timer and on-device note: the faint grey on the
  // card's panel, quiet on purpose beside the words being dictated.
  { text: "#8b968e", background: "#ffffff", on: ".ov-foot-meta", why: "recording card's timer and on-device note, light" },
  { text: "#6d786f", background: "#1e211d", on: ".ov-foot-meta", why: "recording card's timer and on-device note, dark" },
  // The review card's key hints: the faint grey on the card's panel, under
  // the findings they explain.
  { text: "#8b968e", background: "#ffffff", on: ".rv-hints", why: "review card's key hints, light" },
  { text: "#6d786f", background: "#1e211d", on: ".rv-hints", why: "review card's key hints, dark" },
  // The accent fill (--color-background-ui) of the review card's selected
  // chip and Apply button and of the current writing mode, with the theme's
  // own text colour for that fill (--color-on-accent-fill): white in the
  // light scheme. No other text colour of the theme but black reads on it.
  { text: "#ffffff", background: "#059669", on: ".rv-chip, .rv-filled, .rp-mode.is-on", why: "text on the accent fill, light" },
  // A suggestion's other replacements: the accent text green at 70%, a step
  // behind the chosen one in full colour, on the panel.
  { text: "#4fa089", background: "#ffffff", on: ".rp-replacement", why: "a suggestion's replacements not chosen, light" },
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
    for (const { id, impact, nodes } of violations) {
      if (impact !== "serious" && impact !== "critical") continue;
      for (const node of nodes) {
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
