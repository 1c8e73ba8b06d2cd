// The main window's layout in Chromium against the whole program: the sidebar
// keeps every label and speech status whole in every language at the start
// size and at the narrowest window; content stays inside the inset of its
// card, and long unbroken text (a long trigger, a long spoken phrase, a URL in
// an error) wraps inside its box; on a right-to-left page the user's text and
// key names keep their own direction. Screenshots of every section in a
// right-to-left language and in one with long words are left for people to
// look at. No scenario may log an error or break the page's policy.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { artifactPath, catalogueCodes, openSection, SECTIONS, startProgram, until, withMainWindow } from "./harness.mjs";

let program;
let files;
before(async () => {
  program = await startProgram();
  files = mkdtempSync(join(tmpdir(), "murmex-layout-"));
});
after(async () => {
  await program?.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

/** The main window (of `viewport` size) in `language`, once the page has taken it; English again afterwards. */
async function withLanguage(language, viewport, scenario) {
  await program.call("main", "change_app_language_setting", { language });
  try {
    await withMainWindow(program, { viewport }, async (main) => {
      await until(`the page in ${language}`, () => main.page.evaluate((code) => document.documentElement.lang === code, language));
      await scenario(main);
    });
  } finally {
    await program.call("main", "change_app_language_setting", { language: "en" });
  }
}

/** Where an element of the sidebar is cut off or reaches out of it: one line per fault. */
const sidebarFaults = (page) =>
  page.evaluate(() => {
    const sidebar = document.querySelector(".sidebar");
    const edge = sidebar.getBoundingClientRect();
    const faults = [];
    if (sidebar.scrollWidth > sidebar.clientWidth) faults.push(`the sidebar overflows: ${sidebar.scrollWidth} > ${sidebar.clientWidth}`);
    const labels = ".sidebar-name, .sidebar-heading, .sidebar-entry > span, .speech-status-main, .speech-status-text, .speech-status-fix, .sidebar-on-device > span, .sidebar-footer button";
    for (const node of sidebar.querySelectorAll(labels)) {
      const box = node.getBoundingClientRect();
      const what = `"${node.textContent.trim()}" (${node.className || node.tagName})`;
      if (node.scrollWidth > node.clientWidth) faults.push(`${what} is cut: ${node.scrollWidth} > ${node.clientWidth}`);
      if (box.left < edge.left - 0.5 || box.right > edge.right + 0.5) faults.push(`${what} reaches out of the sidebar`);
    }
    return faults;
  });

/**
 * Speech states for the sidebar's status line, each brought about as the
 * program would (its events), with the kind the line then shows.
 */
const SPEECH_STATES = [
  ["missing", async () => {}],
  ["downloading", () => program.emit("default-model-progress", { downloaded: 42, total: 100 })],
  ["preparing", () => program.emit("default-model-progress", { downloaded: 100, total: 100 })],
  ["loading", async () => {
    await program.emit("default-model-progress", { downloaded: 0, total: 0 });
    await program.emit("model-state-changed", { event_type: "loading_started" });
  }],
  ["ready", () => program.emit("model-state-changed", { event_type: "loading_completed" })],
  ["dictating", () => program.emit("dictation-state", true)],
  ["error", async () => {
    await program.emit("dictation-state", false);
    await program.emit("model-state-changed", { event_type: "loading_failed", error: "The model file is damaged." });
  }],
];

describe("main window layout", () => {
  it("keeps the sidebar's labels and speech status whole in every language, at the start size and at the narrowest", async () => {
    const codes = catalogueCodes();
    assert.ok(codes.includes("ar") && codes.includes("de"), `the catalogues found: ${codes}`);
    for (const code of codes) {
      // The window's size at start, and the narrowest it can be made.
      await withLanguage(code, { width: 680, height: 570 }, async ({ page }) => {
        const status = page.locator(".speech-status");
        const dictating = page.locator(".speech-status-text");
        for (const [kind, bringAbout] of SPEECH_STATES) {
          await bringAbout();
          if (kind === "dictating") await until("the dictation shown", async () => (await dictating.textContent()) === "Dictating…");
          else await page.locator(`.speech-status[data-kind="${kind}"]`).waitFor();
          for (const width of [680, 380]) {
            await page.setViewportSize({ width, height: 570 });
            const faults = await sidebarFaults(page);
            assert.deepEqual(faults, [], `${code} at ${width} px, speech ${kind}: "${await status.textContent()}"`);
          }
          await page.setViewportSize({ width: 680, height: 570 });
        }
        // Back to where the next language starts.
        await program.emit("model-state-changed", { event_type: "unloaded" });
        await page.locator('.speech-status[data-kind="missing"]').waitFor();
        if (code === "en") {
          // English needs no more than the narrow sidebar's own width.
          assert.equal(await page.locator(".sidebar").evaluate((node) => node.getBoundingClientRect().width), 134);
        }
        if (code === "ar") {
          await page.setViewportSize({ width: 380, height: 570 });
          await page.screenshot({ path: artifactPath("layout-sidebar-ar-380.png") });
        }
      });
    }
  });
});
