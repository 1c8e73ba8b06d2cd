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
import { artifactPath, catalogueCodes, english, openSection, SECTIONS, startProgram, until, withMainWindow } from "./harness.mjs";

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

/** Waits until the page has the answers to all its calls, also to those that the answers led to, and has drawn them. */
async function settled({ page, seen }) {
  for (let count = -1, rounds = 0; count !== seen.calls.length; rounds += 1) {
    if (rounds > 50) throw new Error("the page kept making calls");
    count = seen.calls.length;
    await Promise.all(seen.calls.map((call) => call.reply));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  }
}

/** A screenshot of the whole of the current section, scrolled parts and all, left for people to look at. */
async function sectionShot(page, name) {
  const viewport = page.viewportSize();
  const height = await page.evaluate(() => {
    const main = document.querySelector("main");
    return main.getBoundingClientRect().top + main.scrollHeight;
  });
  await page.setViewportSize({ width: viewport.width, height: Math.max(viewport.height, Math.ceil(height)) });
  await page.screenshot({ path: artifactPath(name) });
  await page.setViewportSize(viewport);
}

/** The boxes content is drawn on: a section's card of rows, and the cards of models, imports, history and toasts. */
const CARDS = ".settings-section-rows, .model-card, .import-card, .history-row, .phrases-grid, .home-hero, .toast";

/**
 * Where text or a control inside a card (`cards`, a selector) comes closer to
 * the card's sides than its inset, reaches out of it, or is cut: one line per
 * fault. Texts cut on purpose (an ellipsis) and those only for screen readers
 * are left out.
 */
const cardFaults = (page, cards = CARDS) =>
  page.evaluate((cards) => {
    const INSET = 8;
    const faults = [];
    const ownText = (node) => [...node.childNodes].some((child) => child.nodeType === Node.TEXT_NODE && child.textContent.trim() !== "");
    const shown = (node) => node.getClientRects().length > 0 && !node.closest(".sr-only");
    for (const card of document.querySelectorAll(cards)) {
      if (!shown(card)) continue;
      const box = card.getBoundingClientRect();
      const style = getComputedStyle(card);
      const left = box.left + parseFloat(style.borderLeftWidth);
      const right = box.right - parseFloat(style.borderRightWidth);
      for (const node of card.querySelectorAll("*")) {
        if (!(ownText(node) || node.matches("button, input, textarea, select")) || !shown(node)) continue;
        const what = `"${(node.textContent || node.value || "").trim().slice(0, 40)}" (${node.className || node.tagName}) in ${card.className}`;
        const inner = node.getBoundingClientRect();
        const inset = Math.min(inner.left - left, right - inner.right);
        if (inset < INSET) faults.push(`${what}: ${Math.round(inset)} px from the card's side`);
        if (node.scrollWidth > node.clientWidth && getComputedStyle(node).textOverflow !== "ellipsis")
          faults.push(`${what} is cut: ${node.scrollWidth} > ${node.clientWidth}`);
      }
    }
    return faults;
  }, cards);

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

/** Writes a phrase pack of `phrases` to a file of the test's own. */
function writePack(name, phrases) {
  const path = join(files, name);
  const provenance = { license: "CC-BY-4.0", contributor: "Dr. Ada", reviewedAt: "2024-04-01T00:00:00Z" };
  const pack = { format: "murmex.phrase-pack", schemaVersion: 1, id: "long-words", version: "1.0.0", createdAt: "2024-05-01T10:00:00Z",
    phrases: phrases.map((phrase) => ({ provenance, ...phrase })) };
  writeFileSync(path, JSON.stringify(pack));
  return path;
}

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
          if (kind === "dictating") await until("the dictation shown", async () => (await dictating.textContent()).includes("Dictating…"));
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

  it("keeps every card's content inside its inset, in English, in languages with long words and right to left, at the start size and at the narrowest", async () => {
    // The languages with the longest words of the catalogues, and Arabic.
    for (const code of ["en", "de", "nl", "ru", "ar"]) {
      await withLanguage(code, { width: 680, height: 570 }, async (main) => {
        for (const [id] of SECTIONS) {
          await openSection(main.page, id);
          await main.page.locator("main h1").waitFor();
          await settled(main);
          assert.deepEqual(await cardFaults(main.page), [], `${code}, section ${id}`);
          if (code === "de" || code === "ar") await sectionShot(main.page, `layout-${code}-${id}.png`);
          // And in the narrowest window.
          await main.page.setViewportSize({ width: 380, height: 570 });
          await settled(main);
          assert.deepEqual(await cardFaults(main.page), [], `${code}, section ${id}, 380 px wide`);
          await main.page.setViewportSize({ width: 680, height: 570 });
        }
      });
    }
  });

  it("wraps long unbroken text inside its card: a long trigger and spoken phrase on the import card, a URL in a failed download", async () => {
    const longKey = "k".repeat(64);
    const longAlias = "a".repeat(120);
    const url = `https://downloads.example.com/models/${"x".repeat(120)}/model.bin`;
    await program.pick(writePack("long.murmex.json", [
      { id: "p-long", revision: 1, key: longKey, aliases: [longAlias], expansion: `See ${url}` },
    ]));
    await withMainWindow(program, { viewport: { width: 680, height: 570 } }, async (main) => {
      const { page } = main;
      await openSection(page, "phrases");
      await page.locator(".phrase-list-links button").first().click();
      const dialog = page.getByRole("dialog");
      await dialog.locator(".import-card").waitFor();
      assert.match(await dialog.locator(".import-chip").textContent(), new RegExp(longKey));
      assert.deepEqual(await cardFaults(page, ".import-card"), []);
      const content = await dialog.locator(".modal-content").evaluate((node) => [node.scrollWidth, node.clientWidth]);
      assert.ok(content[0] <= content[1], `the dialog scrolls sideways: ${content}`);
      await page.screenshot({ path: artifactPath("layout-import-long-text.png") });
      await dialog.getByRole("button", { name: english("phraseImport.dialog.cancel"), exact: true }).click();
      await dialog.waitFor({ state: "detached" });

      await program.emit("model-download-failed", { model_id: "small", error: `Download failed: HTTP 404 for ${url}` });
      await page.locator(".toast").waitFor();
      assert.deepEqual(await cardFaults(page, ".toast"), []);
      await page.screenshot({ path: artifactPath("layout-download-error-toast.png") });
    });
  });

  it("keeps the user's text and key names in their own direction on a right-to-left page", async () => {
    await withLanguage("ar", { width: 860, height: 640 }, async (main) => {
      const { page } = main;
      /** Whether each element of `selector` is isolated: a bdi, or with a direction of its own. */
      const isolated = (selector) =>
        page.locator(selector).evaluateAll((nodes) => nodes.map((node) => node.tagName === "BDI" || node.getAttribute("dir") !== null));
      /**
       * Whether `first` shows to the left of `second` in the element that
       * holds `text`: the order in which a left-to-right text reads.
       */
      const readsLeftToRight = (selector, text, first, second) =>
        page.locator(selector, { hasText: text }).first().evaluate((node, [first, second]) => {
          const texts = [];
          const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
          while (walker.nextNode()) texts.push(walker.currentNode);
          /** The left edge of the character at `index` of the element's text. */
          const left = (index) => {
            for (const text of texts) {
              if (index < text.length) {
                const range = document.createRange();
                range.setStart(text, index);
                range.setEnd(text, index + 1);
                return range.getBoundingClientRect().left;
              }
              index -= text.length;
            }
            throw new Error(`no character at ${index}`);
          };
          return left(node.textContent.indexOf(first)) < left(node.textContent.lastIndexOf(second));
        }, [first, second]);

      // Home: the trigger ".thanks" and its text "Thank you for your help." as they were typed.
      await page.locator(".home-phrase-lead").first().waitFor();
      assert.ok((await isolated(".home-phrase-lead, .home-phrase-label")).every(Boolean));
      assert.ok(await readsLeftToRight(".home-phrase-lead", ".thanks", ".", "s"), "the trigger's dot leads");
      assert.ok(await readsLeftToRight(".home-phrase-label", "Thank you for your help.", "T", "."), "the full stop ends the text");
      await page.screenshot({ path: artifactPath("layout-rtl-home.png") });
      // English standing in for a missing translation keeps its full stop at its end as well.
      assert.ok(await readsLeftToRight("main h1", english("home.title.error"), "S", "."), "the heading's full stop ends it");

      // Phrases: the library's rows, the editor's fields, and the key names of the next-field shortcut.
      await openSection(page, "phrases");
      await page.locator(".phrase-row-trigger").first().waitFor();
      assert.ok((await isolated(".phrase-row-trigger, .phrase-row-label, .phrase-editor input, .phrase-expansion-input")).every(Boolean));
      assert.ok(await readsLeftToRight(".phrase-row-trigger", ".thanks", ".", "s"));
      const keys = page.locator(".phrase-footer .keycombo-keys");
      assert.ok((await isolated(".phrase-footer kbd")).every(Boolean));
      assert.deepEqual(await keys.locator("kbd").allTextContents(), ["Ctrl", "Shift", "]"]);
      const [ctrl, bracket] = [await keys.locator("kbd").first().boundingBox(), await keys.locator("kbd").last().boundingBox()];
      assert.ok(ctrl.x < bracket.x, "the keys read left to right, as they are pressed");
      await page.screenshot({ path: artifactPath("layout-rtl-phrases.png") });

      // Dictation: the shortcut's key caps on the page's own card.
      await openSection(page, "general");
      await page.locator("main kbd").first().waitFor();
      assert.ok((await isolated("main kbd")).every(Boolean));

      // About: a folder's path reads from its root, left to right.
      await openSection(page, "about");
      const folder = page.locator(".about-folder-path bdi").first();
      await folder.waitFor();
      const path = await folder.textContent();
      assert.ok(path.startsWith("/") && !path.endsWith("/"), `a folder path: ${path}`);
      assert.ok(await readsLeftToRight(".about-folder-path", path, "/", path.at(-1)), "the path's root leads");
    });
  });
});
