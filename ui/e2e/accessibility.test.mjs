// The pages under the accessibility checker, in the light and the dark
// scheme: every section of the main window, its compact and mini strips, and
// the recording overlay's cards. No serious or critical finding may remain
// beyond the theme's own colour pairs. (The first run, the dialogs and the
// review card are checked where their own tests bring them up.)
import { after, before, describe, it } from "node:test";
import { assertAccessible } from "./accessibility.mjs";
import { SECTIONS, openSection, startProgram, until, withMainWindow } from "./harness.mjs";

let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

/** Collects the findings of each check, so one run names every page that fails. */
function findings() {
  const found = [];
  return {
    check: (page, where) =>
      assertAccessible(page, where, { screenshot: `accessibility-${where.replaceAll(" ", "-")}` }).catch((error) => found.push(error.message)),
    report() {
      if (found.length) throw new Error(found.join("\n"));
    },
  };
}

describe("accessibility", () => {
  it("finds nothing serious on any section of the main window, nor on its compact and mini strips", async () => {
    await withMainWindow(program, {}, async ({ page }) => {
      const all = findings();
      for (const [id] of SECTIONS) {
        await openSection(page, id);
        await page.locator("main h1").waitFor();
        await all.check(page, id);
      }
      await page.locator('[data-window="compact"]').click();
      await page.locator(".compact-strip").waitFor();
      await all.check(page, "compact strip");
      await page.locator('[data-window="mini"]').click();
      await page.locator(".mini-strip").waitFor();
      await all.check(page, "mini strip");
      await page.locator('[data-window="full"]').click();
      await page.locator(".sidebar").waitFor();
      all.report();
    });
  });

  it("finds nothing serious on the recording overlay's cards", async () => {
    const overlay = await program.openWindow("recording_overlay", { viewport: { width: 368, height: 196 } });
    try {
      const { page } = overlay;
      await overlay.ready(8);
      const all = findings();
      const card = (selector) => page.locator(`.ov-card${selector}:not(.leaving)`).waitFor();
      const steps = [
        ["live card", async () => {
          await program.emit("show-overlay", "streaming");
          await card(".ov-live");
          await program.emit("stream-text-event", { committed: "Blood pressure stable", tentative: "today" });
          await page.locator(".ov-solid").getByText("Blood pressure stable").waitFor();
        }],
        ["working card", async () => {
          await program.emit("show-overlay", "transcribing");
          await card(".ov-compact");
        }],
        ["error card", async () => {
          await program.emit("overlay-error", { kind: "microphone_permission_denied" });
          await program.emit("show-overlay", "error");
          await card(".ov-error");
        }],
      ];
      for (const [where, show] of steps) {
        await show();
        await all.check(page, where);
        await program.emit("hide-overlay");
        await until(`the ${where} to leave`, async () => (await page.locator(".ov-card:not(.leaving)").count()) === 0);
      }
      all.report();
    } finally {
      await overlay.close();
    }
  });
});
