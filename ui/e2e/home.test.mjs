// Home in Chromium against the whole program: the latest dictation with Intl
// formatting dates as the desktop's web view does, through a dictation made
// while Home shows and every section of the sidebar after it; the speech
// status Home shares with the model selector, with a model installed; and a
// page that fails, which keeps its failure to itself.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { installIntlLikeJavaScriptCore } from "../src/testing/javascriptCoreIntl.mjs";
import { DESK_MODEL, english, openSection, SECTIONS, startProgram, until, withMainWindow } from "./harness.mjs";

/** A dictation started and stopped from second launches; resolves once the program has kept it. */
async function dictate(program) {
  const kept = async () => (await program.call("main", "get_history_entries", { cursor: null, limit: 100 })).entries.length;
  const before = await kept();
  const started = program.log().split("Using device: Test Microphone").length;
  await program.launch("--toggle-transcription");
  await until("the recording to start", () => program.log().split("Using device: Test Microphone").length > started, 20000);
  await program.launch("--toggle-transcription");
  await until("the dictation in the history", async () => (await kept()) > before, 30000);
}

/** Every section from the sidebar, each drawn with its own heading, then Home again. */
async function visitEverySection(page) {
  for (const [id, , title] of [...SECTIONS.slice(1), SECTIONS[0]]) {
    await openSection(page, id);
    await until(`the heading of ${id}`, async () => (await page.locator("main h1").textContent()) === english(title));
  }
}

describe("home with a dictation kept", () => {
  let program;
  before(async () => {
    // Every sample kept, and the stop waits for a third of a second more of
    // them: the microphone's tone is in each dictation, however soon it stops.
    // A model is chosen, as the hotkey records nothing before one is, but it is not installed.
    program = await startProgram({ vad_enabled: false, extra_recording_buffer_ms: 300, selected_model: "medium" }, { microphone: true });
    await dictate(program);
  });
  after(async () => {
    await program?.stop();
  });

  it("shows the latest dictation when Intl writes dates as the desktop's web view does, and every section after one more", async () => {
    await withMainWindow(program, { init: installIntlLikeJavaScriptCore }, async ({ page, seen }) => {
      assert.equal(await page.evaluate(() => new Intl.DateTimeFormat("en-CA").format(new Date(2026, 11, 19))), "12/19/2026");
      const latest = page.locator(".home-latest-toggle");
      await latest.waitFor();
      assert.match(await latest.textContent(), /^Latest dictationToday, .* · Text hidden for privacy/);

      const mark = seen.calls.length;
      await dictate(program);
      await until("Home reading the history again", () => seen.calls.slice(mark).some((call) => call.command === "get_history_entries"));
      await latest.click();
      assert.equal(await page.locator(".home-latest-text").textContent(), english("home.recent.noText"));
      await visitEverySection(page);
      await latest.waitFor();
    });
  });

  it("shows a note in place of a page that fails, and the sidebar goes on changing pages", async () => {
    const main = await program.openMain();
    const { page } = main;
    try {
      // A history entry Home cannot draw: its text missing.
      await page.route("**/ipc/invoke", async (route) => {
        if (route.request().headers()["murmex-command"] !== "get_history_entries") return route.continue();
        const response = await route.fetch();
        const body = await response.json();
        for (const entry of body.entries) entry.transcription_text = null;
        await route.fulfill({ response, json: body });
      });
      // Home may have read its history before the route was in place: opened
      // again, it reads it afresh, through the route.
      await openSection(page, "phrases");
      await openSection(page, "home");
      await page.getByRole("alert").filter({ hasText: english("shell.pageFailed") }).waitFor();
      assert.equal(await page.locator("main .home").count(), 0);
      await page.unroute("**/ipc/invoke");
      await visitEverySection(page);
      await page.locator(".home-latest-toggle").waitFor();
      const faults = await main.faults();
      assert.ok(faults.length > 0 && faults.every((fault) => fault.startsWith("A page failed: TypeError")), faults.join("\n"));
    } finally {
      await main.close();
    }
  });
});

describe("home's speech status", () => {
  let program;
  before(async () => {
    program = await startProgram({ selected_model: DESK_MODEL }, { desk: "Hello." });
    // Installed, and not loaded: it loads when a dictation starts.
    assert.equal(await program.call("main", "get_transcription_model_status"), null);
  });
  after(async () => {
    await program?.stop();
  });

  /** The hero's title once it is `key`'s text, the sidebar saying `sidebarKind` with it. */
  const showing = async (page, key, sidebarKind) => {
    await page.locator(".home-hero-title", { hasText: english(key) }).waitFor();
    await page.locator(`.speech-status[data-kind="${sidebarKind}"]`).waitFor();
  };
  /** The engine's state changes as the program announces it. */
  const engine = (event_type, error = null) =>
    program.emit("model-state-changed", { event_type, model_id: DESK_MODEL, model_name: "Standin Desk", error });

  it("reads an installed model as ready whether loaded or not, a failed load as unavailable, also after leaving Home", async () => {
    await withMainWindow(program, {}, async ({ page, seen }) => {
      const away = async () => {
        await openSection(page, "phrases");
        await openSection(page, "home");
      };
      await showing(page, "home.hero.ready.title", "ready");
      await away();
      await showing(page, "home.hero.ready.title", "ready");

      await engine("loading_started");
      await showing(page, "home.hero.preparing.title", "loading");
      await engine("loading_failed", "The model file is damaged.");
      await showing(page, "home.hero.error.title", "error");
      await away();
      await showing(page, "home.hero.error.title", "error");
      assert.equal(await page.locator(".home-hero-status").textContent(), english("speechStatus.error"));

      // Loaded after all, then unloaded when it sat idle.
      await engine("loading_started");
      await engine("loading_completed");
      await engine("unloaded");
      await away();
      await showing(page, "home.hero.ready.title", "ready");
      assert.ok(!seen.calls.some((call) => call.command === "is_model_loading"));
    });
  });
});
