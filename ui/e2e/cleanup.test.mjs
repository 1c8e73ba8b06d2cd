// The Cleanup page in Chromium against the whole program: the try-it box
// reviewed with the proofreading panel, a finding accepted and the result
// copied; the clean-up hotkey recorded from real key presses, stored and shown
// after a reload, and one the program refuses never shown. No scenario may log
// an error or break the page's policy.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { assertAccessible } from "./accessibility.mjs";
import { artifactPath, english, startProgram, until, withMainWindow } from "./harness.mjs";

let program;
before(async () => {
  // A keyboard with global shortcuts, so the program can take a new clean-up hotkey; the page records it.
  program = await startProgram({ keyboard_implementation: "shell" }, { dictation: true });
});
after(async () => {
  await program?.stop();
});

const SAMPLE = "this is an  test ,it has recieve  erors";
const stored = () => program.call("main", "get_app_settings");

async function openCleanup(page) {
  await page.locator('.sidebar-entry[data-section="cleanup"]').click();
  await page.locator('.sidebar-entry[data-section="cleanup"][aria-current="page"]').waitFor();
}

/** The reply the program gave to the first call of `command` since `from`. */
async function replyOf(seen, command, from) {
  const call = await until(`a call of ${command}`, () => seen.calls.slice(from).find((c) => c.command === command));
  return { call, reply: await call.reply };
}

/** Presses the keys in order and lets them go in reverse. */
async function chord(page, keys) {
  for (const key of keys) await page.keyboard.down(key);
  for (const key of [...keys].reverse()) await page.keyboard.up(key);
}

describe("cleanup page", () => {
  it("reviews the try-it text with the proofreading panel: the accepted findings go into the copied result", async () => {
    const options = { viewport: { width: 1100, height: 900 }, permissions: ["clipboard-read", "clipboard-write"] };
    await withMainWindow(program, options, async ({ page, seen }) => {
      await openCleanup(page);
      const box = page.getByRole("textbox", { name: "Try it" });
      assert.equal(await box.inputValue(), SAMPLE);
      const review = page.getByRole("button", { name: "Review", exact: true });
      const autoFix = page.getByRole("button", { name: "Auto-fix" });

      // Auto-fix first: a review started after it takes its output away.
      await autoFix.click();
      const output = page.locator(".cleanup-try-output");
      await output.waitFor();
      await review.click();
      await until("the auto-fix output gone", async () => (await output.count()) === 0);

      const panel = page.locator(".cleanup-try-review .rp");
      await until("the findings", async () => (await panel.getAttribute("data-status")) === "ready");
      const mark = seen.calls.length;
      assert.ok(seen.calls.some((call) => call.command === "analyze_text" && call.args.text === SAMPLE), "the panel checks the box's text");
      // The panel starts with every finding accepted: one is taken back in the text, another accepted with
      // its second suggestion from its card.
      await panel.locator(".rp-text .rp-span.is-accepted", { hasText: /^receive$/ }).click();
      await panel.locator(".rp-text .rp-span:not(.is-accepted)", { hasText: /^recieve$/ }).waitFor();
      await panel.locator('.rp-card', { hasText: "erors" }).getByRole("button", { name: "errors", exact: true }).click();
      await panel.locator(".rp-text .rp-span.is-accepted", { hasText: /^errors$/ }).waitFor();
      assert.ok(seen.calls.slice(mark).every((call) => call.command !== "analyze_text"), "choosing does not check the text again");

      const copy = page.getByRole("button", { name: "Copy result" });
      await copy.click();
      await page.getByRole("button", { name: "Copied ✓" }).waitFor();
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert.equal(copied, "this is an test, it has recieve errors", "the accepted findings applied, the one taken back not");
      await page.screenshot({ path: artifactPath("cleanup-review.png"), fullPage: true });
      await assertAccessible(page, "the try-it review");
      // The button reads as done for a moment only.
      await copy.waitFor({ timeout: 5000 });

      // A blank text can be neither reviewed nor fixed; Auto-fix closes the review.
      await box.fill("   ");
      assert.equal(await review.isDisabled(), true);
      assert.equal(await autoFix.isDisabled(), true);
      await box.fill("teh plan");
      await autoFix.click();
      await output.waitFor();
      assert.equal(await panel.count(), 0, "the review closes for the auto-fix");
      assert.doesNotMatch((await output.textContent()) ?? "", /^Error: /);
    });
  });

  it("keeps the review panel's writing mode when the program cannot store another, and says why", async () => {
    await withMainWindow(program, { viewport: { width: 1100, height: 900 } }, async ({ page, seen }) => {
      await openCleanup(page);
      await page.getByRole("button", { name: "Review", exact: true }).click();
      const panel = page.locator(".cleanup-try-review .rp");
      await until("the findings", async () => (await panel.getAttribute("data-status")) === "ready");
      const modes = panel.locator(".rp-modes");
      const storedMode = (await program.call("main", "get_cleanup_prefs")).mode;
      const [shown, other] = storedMode === "letter" ? ["Letter / email", "Clinical note"] : ["Clinical note", "Letter / email"];
      assert.equal(await modes.getByRole("radio", { name: shown }).getAttribute("aria-checked"), "true");

      await program.refuse("set_cleanup_writing_mode");
      try {
        const mark = seen.calls.length;
        await modes.getByRole("radio", { name: other }).click();
        assert.equal((await replyOf(seen, "set_cleanup_writing_mode", mark)).reply, "error");
        await panel.locator(".rp-notice", { hasText: "refused by the test" }).waitFor();
        assert.equal(await modes.getByRole("radio", { name: shown }).getAttribute("aria-checked"), "true", "the stored mode stays shown");
        assert.equal(await modes.getByRole("radio", { name: other }).getAttribute("aria-checked"), "false");
        assert.equal((await program.call("main", "get_cleanup_prefs")).mode, storedMode);
      } finally {
        await program.refuse("set_cleanup_writing_mode", false);
      }
    });
  });

  it("records a clean-up hotkey, stores it and shows it after a reload; a refused one is not shown", async () => {
    await withMainWindow(program, { viewport: { width: 1100, height: 900 } }, async ({ page, seen }) => {
      await openCleanup(page);
      const row = page.locator(".setting-row").filter({ has: page.locator('[data-binding="cleanup_selection"], [data-capture="cleanup_selection"]') });
      const key = row.locator('[data-binding="cleanup_selection"]');
      const capture = row.locator('[data-capture="cleanup_selection"]');
      await key.waitFor();
      const before = (await stored()).bindings.cleanup_selection.current_binding;
      assert.notEqual(before, "ctrl+alt+u");

      let mark = seen.calls.length;
      await key.click();
      await capture.waitFor();
      assert.equal(await capture.textContent(), english("settings.general.shortcut.pressKeys"));
      assert.deepEqual((await replyOf(seen, "suspend_binding", mark)).call.args, { id: "cleanup_selection" });
      await chord(page, ["Control", "Alt", "KeyU"]);
      const { call, reply } = await replyOf(seen, "change_binding", mark);
      assert.deepEqual(call.args, { id: "cleanup_selection", binding: "ctrl+alt+u" });
      assert.equal(reply, "ok");
      await until("the new hotkey shown", async () => (await key.count()) === 1 && (await key.textContent()) === "Ctrl + Alt + U");
      assert.equal((await stored()).bindings.cleanup_selection.current_binding, "ctrl+alt+u");

      await page.reload();
      await openCleanup(page);
      await key.waitFor();
      assert.equal(await key.textContent(), "Ctrl + Alt + U");

      // A lone letter would take that key from every program: the program refuses it, the page says so and
      // keeps showing the stored hotkey.
      mark = seen.calls.length;
      await key.click();
      await capture.waitFor();
      await chord(page, ["KeyJ"]);
      const refused = await replyOf(seen, "change_binding", mark);
      assert.deepEqual(refused.call.args, { id: "cleanup_selection", binding: "j" });
      assert.equal(refused.reply, "error");
      await page.locator(".toast").filter({ hasText: /^Failed to set shortcut: / }).first().waitFor();
      await key.waitFor();
      assert.equal(await key.textContent(), "Ctrl + Alt + U");
      assert.equal((await stored()).bindings.cleanup_selection.current_binding, "ctrl+alt+u");

      // A key pressed the moment the editor shows that it listens is heard: pressed from the page itself as
      // the capture appears, before the next frame.
      mark = seen.calls.length;
      await page.evaluate(() => {
        new MutationObserver((_, observer) => {
          if (!document.querySelector('[data-capture="cleanup_selection"]')) return;
          observer.disconnect();
          for (const type of ["keydown", "keyup"]) {
            window.dispatchEvent(new KeyboardEvent(type, { key: "k", code: "KeyK", bubbles: true, cancelable: true }));
          }
        }).observe(document.body, { childList: true, subtree: true });
      });
      await key.click();
      const early = await replyOf(seen, "change_binding", mark);
      assert.deepEqual(early.call.args, { id: "cleanup_selection", binding: "k" });
      assert.equal(early.reply, "error");
      await key.waitFor();
      assert.equal(await key.textContent(), "Ctrl + Alt + U");

      // The review hotkey's row is the same editor, shown while the review card is on.
      await row.scrollIntoViewIfNeeded();
      assert.equal(await page.locator('[data-binding="review_selection"]').count(), 1);
      await page.screenshot({ path: artifactPath("cleanup-hotkeys.png"), fullPage: true });
      await assertAccessible(page, "the clean-up hotkeys");
    });
  });
});
