// The main window in Chromium against the whole program: navigation across
// every section, the three view modes with their window calls, the colour
// scheme and reduced motion, a right-to-left language, and a setting changed
// and one refused. No scenario may log an error or break the page's policy.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { artifactPath, english, hasCatalogue, SECTIONS, startProgram, translated, until, withMainWindow } from "./harness.mjs";

let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

/** Opens the main window, runs `scenario` on it, and holds it to a clean run. */
const withMain = (options, scenario) => withMainWindow(program, options, scenario);

const entries = (page) => page.locator(".sidebar-entry").evaluateAll((buttons) => buttons.map((b) => b.dataset.section));

describe("main window", () => {
  it("opens every section of the sidebar, with its page and breadcrumb", async () => {
    await withMain({}, async ({ page }) => {
      // This edition offers neither chat nor cloud post-processing, and debug mode is off.
      assert.deepEqual(await entries(page), SECTIONS.map(([id]) => id));
      for (const [id, label, title] of [...SECTIONS.slice(1), SECTIONS[0]]) {
        await page.locator(`.sidebar-entry[data-section="${id}"]`).click();
        await page.locator(`.sidebar-entry[data-section="${id}"][aria-current="page"]`).waitFor();
        assert.equal(await page.locator(".sidebar-entry[aria-current]").count(), 1);
        assert.equal(await page.locator(".titlebar-section").textContent(), english(label));
        assert.equal(await page.locator("main h1").textContent(), english(title), id);
      }
    });
  });

  it("offers a skip link as the first stop: out of sight until reached, it takes the focus to the page", async () => {
    await withMain({}, async ({ page }) => {
      await page.locator("main h1").waitFor();
      const skip = page.locator(".skip-link");
      const inSight = () => skip.evaluate((link) => link.getBoundingClientRect().bottom > 0);
      assert.equal(await inSight(), false);
      await page.keyboard.press("Tab");
      assert.equal(await skip.evaluate((link) => link === document.activeElement), true, "the first stop");
      assert.equal(await skip.textContent(), english("shell.skipToContent"));
      assert.equal(await inSight(), true);
      await page.screenshot({ path: artifactPath("skip-link.png") });
      await page.keyboard.press("Enter");
      assert.equal(await page.evaluate(() => document.activeElement?.id), "content");
      assert.equal(await inSight(), false);
      // The next stop is on the page, past the sidebar and the title bar.
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement?.closest("main") !== null), true);
      assert.equal(new URL(page.url()).hash, "");
    });
  });

  it("takes each view mode with its window calls, in order, and the window follows", async () => {
    const size = (width, height) => ({ Logical: { width, height } });
    const calls = (minSize, resizable, sizeSet, onTop, full) => {
      const list = [
        ["plugin:window|set_min_size", { label: "main", value: minSize }],
        ["plugin:window|set_resizable", { label: "main", value: resizable }],
        ["plugin:window|set_size", { label: "main", value: sizeSet }],
        ["plugin:window|set_always_on_top", { label: "main", value: onTop }],
      ];
      // Growing back releases always-on-top first and sets the limits before the size.
      return full ? [list[3], list[1], list[0], list[2]] : list;
    };
    const steps = [
      ["compact", ".compact-strip", calls(size(300, 40), false, size(372, 44), true), { onTop: true, resizable: false, width: 372 }],
      ["mini", ".mini-strip", calls(size(124, 40), false, size(124, 40), true), { onTop: true, resizable: false, width: 124 }],
      ["bar", ".compact-strip", calls(size(300, 40), false, size(372, 44), true), { onTop: true, resizable: false, width: 372 }],
      ["full", ".sidebar", calls(size(640, 520), true, size(860, 640), false, true), { onTop: false, resizable: true, width: 860 }],
    ];
    await withMain({}, async (main) => {
      const { page, seen } = main;
      for (const [button, shown, expected, state] of steps) {
        const mark = seen.calls.length;
        await page.locator(`[data-window="${button}"]`).click();
        await page.locator(shown).waitFor();
        const made = await until(`the window calls after ${button}`, () => {
          const list = main.windowCalls(mark);
          return list.length >= expected.length && list;
        });
        assert.deepEqual(made.map(({ command, args }) => [command, args]), expected, button);
        assert.deepEqual(await Promise.all(made.map((call) => call.reply)), ["ok", "ok", "ok", "ok"]);
        assert.equal(await program.call("main", "plugin:window|is_always_on_top", { label: "main" }), state.onTop);
        assert.equal(await program.call("main", "plugin:window|is_resizable", { label: "main" }), state.resizable);
        const outer = await program.call("main", "plugin:window|outer_size", { label: "main" });
        assert.equal(outer.width, state.width, button);
      }
    });
  });

  it("an open-section request from the recording overlay brings back the full window on that section", async () => {
    await withMain({}, async ({ page }) => {
      await page.locator('[data-window="compact"]').click();
      await page.locator('[data-window="mini"]').click();
      await page.locator(".mini-strip").waitFor();
      await program.call("recording_overlay", "plugin:event|emit", { event: "open-section", payload: "general" });
      await page.locator('.sidebar-entry[data-section="general"][aria-current="page"]').waitFor();
      // Anything else is ignored.
      await program.call("recording_overlay", "plugin:event|emit", { event: "open-section", payload: "nowhere" });
      await program.call("recording_overlay", "plugin:event|emit", { event: "open-section", payload: "cleanup" });
      await page.locator('.sidebar-entry[data-section="cleanup"][aria-current="page"]').waitFor();
    });
  });

  it("follows the colour scheme, without a reload", async () => {
    await withMain({ colorScheme: "light" }, async ({ page }) => {
      const colours = () =>
        page.evaluate(() => {
          const root = getComputedStyle(document.querySelector(".root"));
          const current = getComputedStyle(document.querySelector(".sidebar-entry-current"));
          return { background: root.backgroundColor, text: root.color, current: current.color };
        });
      const light = { background: "rgb(243, 245, 243)", text: "rgb(20, 33, 27)", current: "rgb(4, 120, 87)" };
      const dark = { background: "rgb(22, 24, 21)", text: "rgb(236, 238, 234)", current: "rgb(54, 214, 162)" };
      assert.deepEqual(await colours(), light);
      await page.emulateMedia({ colorScheme: "dark" });
      // The entry's colour eases over to the new one.
      await until("the dark colours", async () => JSON.stringify(await colours()) === JSON.stringify(dark));
    });
  });

  it("spares motion when the system asks for it", async () => {
    await withMain({ reducedMotion: "reduce" }, async ({ page }) => {
      const transition = () => page.locator(".sidebar-entry").first().evaluate((entry) => getComputedStyle(entry).transitionDuration);
      assert.match(await transition(), /^(0s|1e-05s)(, (0s|1e-05s))*$/);
      await page.emulateMedia({ reducedMotion: "no-preference" });
      assert.match(await transition(), /^0\.15s/);
    });
  });

  it(
    "lays itself out right to left in Arabic, and back in English",
    { skip: !hasCatalogue("ar") && "the pages carry no Arabic catalogue yet" },
    async () => {
      await program.call("main", "change_app_language_setting", { language: "ar" });
      try {
        await withMain({}, async ({ page }) => {
          await until("the document in Arabic", () => page.evaluate(() => document.documentElement.dir === "rtl"));
          assert.equal(await page.evaluate(() => document.documentElement.lang), "ar");
          assert.equal(await page.locator(".root").getAttribute("dir"), "rtl");
          const sidebar = await page.locator(".sidebar").boundingBox();
          const title = await page.locator(".titlebar").boundingBox();
          assert.ok(sidebar.x > title.x, "the sidebar stands on the right");
        });
      } finally {
        await program.call("main", "change_app_language_setting", { language: "en" });
      }
      await withMain({}, async ({ page }) => {
        await until("the document in English", () => page.evaluate(() => document.documentElement.dir === "ltr"));
      });
    },
  );

  it(
    "switches the language chosen on the About page at once, and stores it",
    { skip: !(hasCatalogue("de") && hasCatalogue("ar")) && "the pages carry no German or Arabic catalogue yet" },
    async () => {
      const stored = async () => (await program.call("main", "get_app_settings")).app_language;
      try {
        await withMain({}, async ({ page, seen }) => {
          await page.locator('.sidebar-entry[data-section="about"]').click();
          const selector = page.locator("main .dropdown-button");
          const choose = async (label) => {
            const mark = seen.calls.length;
            await selector.click();
            await page.locator('main [role="option"]', { hasText: label }).click();
            const call = await until(`the stored choice of ${label}`, () =>
              seen.calls.slice(mark).find((c) => c.command === "change_app_language_setting"),
            );
            assert.equal(await call.reply, "ok");
            return call.args;
          };
          const documentLanguage = () => page.evaluate(() => [document.documentElement.dir, document.documentElement.lang]);

          assert.deepEqual(await choose("Deutsch (German)"), { language: "de" });
          assert.equal(await page.locator('.sidebar-entry[data-section="history"]').textContent(), "Verlauf");
          assert.equal(await selector.textContent(), "Deutsch (German)");
          assert.deepEqual(await documentLanguage(), ["ltr", "de"]);
          assert.equal(await stored(), "de");

          assert.deepEqual(await choose("العربية (Arabic)"), { language: "ar" });
          assert.deepEqual(await documentLanguage(), ["rtl", "ar"]);
          assert.equal(await page.locator(".root").getAttribute("dir"), "rtl");

          assert.deepEqual(await choose("English (English)"), { language: "en" });
          assert.deepEqual(await documentLanguage(), ["ltr", "en"]);
          assert.equal(await page.locator('.sidebar-entry[data-section="history"]').textContent(), english("sidebar.history"));
          assert.equal(await stored(), "en");
        });
      } finally {
        await program.call("main", "change_app_language_setting", { language: "en" });
      }
    },
  );

  it(
    "lets the language be chosen with the keyboard alone, its value read with its name",
    { skip: !hasCatalogue("de") && "the pages carry no German catalogue yet" },
    async () => {
      const stored = async () => (await program.call("main", "get_app_settings")).app_language;
      try {
        await withMain({}, async ({ page, seen }) => {
          await page.locator('.sidebar-entry[data-section="about"]').click();
          await page.locator("main h1").waitFor();
          const selector = page.locator('main [role="combobox"]');
          const language = () => seen.calls.filter((c) => c.command === "change_app_language_setting");
          const expanded = async () => (await selector.getAttribute("aria-expanded")) === "true";
          /** The label of the option the keys have marked; null while none is. */
          const marked = async () => {
            const id = await selector.getAttribute("aria-activedescendant");
            return id === null ? null : (await page.locator(`[id="${id}"]`).textContent());
          };
          const press = async (key) => {
            await page.keyboard.press(key);
            // The page answers each key before the next one is judged.
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
          };

          // Tab alone brings the focus to it; its name says what it is and what is chosen.
          for (let tabs = 0; !(await selector.evaluate((node) => node === document.activeElement)); tabs += 1) {
            assert.ok(tabs < 60, "Tab reaches the language chooser");
            await page.keyboard.press("Tab");
          }
          await page.getByRole("combobox", { name: `${english("appLanguage.title")} English (English)`, exact: true }).waitFor();

          // Down opens on the chosen language; End and Home mark the ends; Escape closes choosing nothing.
          await press("ArrowDown");
          assert.ok(await expanded());
          assert.equal(await marked(), "English (English)");
          const labels = await page.locator('main [role="option"]').allTextContents();
          await press("End");
          assert.equal(await marked(), labels.at(-1));
          await press("Home");
          assert.equal(await marked(), labels[0]);
          await press("ArrowDown");
          assert.equal(await marked(), labels[1]);
          await press("Escape");
          assert.ok(!(await expanded()));
          assert.equal(await marked(), null);
          assert.equal(await selector.textContent(), "English (English)");

          // Typing the start of a name marks it; Enter chooses it and closes the list.
          await press("d");
          await press("e");
          await press("u");
          assert.ok(await expanded(), "a typed letter opens the list");
          assert.equal(await marked(), "Deutsch (German)");
          await press("Enter");
          const call = await until("the stored choice of German", () => language()[0]);
          assert.deepEqual(call.args, { language: "de" });
          assert.equal(await call.reply, "ok");
          assert.ok(!(await expanded()));
          assert.equal(await selector.textContent(), "Deutsch (German)");
          await until("German stored", async () => (await stored()) === "de");
          await page.getByRole("combobox", { name: /Deutsch \(German\)$/ }).waitFor();

          // Space opens it as well; the arrows step on, and Tab takes the marked language and moves on.
          const at = labels.indexOf("English (English)");
          await press(" ");
          assert.equal(await marked(), "Deutsch (German)");
          const steps = at - labels.indexOf("Deutsch (German)");
          for (let step = 0; step < Math.abs(steps); step += 1) await press(steps > 0 ? "ArrowDown" : "ArrowUp");
          assert.equal(await marked(), "English (English)");
          await press("Tab");
          const back = await until("the stored choice of English", () => language()[1]);
          assert.deepEqual(back.args, { language: "en" });
          assert.ok(!(await expanded()));
          assert.ok(await selector.evaluate((node) => node !== document.activeElement), "the focus moved on");
          assert.equal(await selector.textContent(), "English (English)");
          await until("English stored", async () => (await stored()) === "en");
          assert.equal(language().length, 2, "only Enter and Tab chose");
        });
      } finally {
        await program.call("main", "change_app_language_setting", { language: "en" });
      }
    },
  );

  it("says why a folder of the About page could not be read, in the interface language", async () => {
    const reason = (command) => `Command ${command} refused by the test`;
    const commands = ["get_app_dir_path", "get_log_dir_path"];
    for (const command of commands) await program.refuse(command);
    try {
      for (const language of ["de", "ja", "en"]) {
        await program.call("main", "change_app_language_setting", { language });
        await withMain({}, async ({ page }) => {
          await page.locator('.sidebar-entry[data-section="about"]').click();
          const expected = commands.map((command) => translated(language, "errors.loadDirectory").replace("{{error}}", reason(command)));
          if (language !== "en") assert.notEqual(translated(language, "errors.loadDirectory"), english("errors.loadDirectory"), `${language} has its own text`);
          const paths = page.locator(".about-folder-failed");
          let shown;
          await until(`both folders' errors in ${language}`, async () => JSON.stringify((shown = await paths.allTextContents())) === JSON.stringify(expected)).catch(
            (error) => {
              throw new Error(`${error.message}: ${JSON.stringify(shown)}`);
            },
          );
          if (language === "de") await page.screenshot({ path: artifactPath("about-folders-unreadable-de.png"), fullPage: true });
        });
      }
    } finally {
      for (const command of commands) await program.refuse(command, false);
      await program.call("main", "change_app_language_setting", { language: "en" });
    }
  });

  it("stores a setting changed on the page, and puts back one the program refuses", async () => {
    const stored = async () => (await program.call("main", "get_app_settings")).debug_mode;
    await withMain({}, async ({ page, seen }) => {
      const debugEntry = page.locator('.sidebar-entry[data-section="debug"]');
      assert.equal(await stored(), false);

      // Ctrl+Shift+D turns debug mode on: the program stores it and the Debug section appears.
      await page.keyboard.press("Control+Shift+D");
      await debugEntry.waitFor();
      await until("debug mode stored", stored);
      await debugEntry.click();
      assert.equal(await page.locator("main h1").textContent(), english("settings.pages.debug.title"));

      // Refused: the entry goes at once, and comes back when the program says no.
      await program.refuse("change_debug_mode_setting");
      try {
        const mark = seen.calls.length;
        await page.keyboard.press("Control+Shift+D");
        const call = await until("the refused call", () => seen.calls.slice(mark).find((c) => c.command === "change_debug_mode_setting"));
        assert.deepEqual(call.args, { enabled: false });
        assert.equal(await call.reply, "error");
        await until("the warning of the refusal", () => seen.warnings.some((w) => w.startsWith("Failed to update setting debug_mode:")));
        await debugEntry.waitFor();
        assert.equal(await page.locator(".sidebar-entry[aria-current]").getAttribute("data-section"), "debug");
        assert.equal(await stored(), true);
      } finally {
        await program.refuse("change_debug_mode_setting", false);
      }

      // Allowed again, the same keys turn it off; the page shown stays until the user leaves it.
      await page.keyboard.press("Control+Shift+D");
      await debugEntry.waitFor({ state: "detached" });
      await until("debug mode off", async () => (await stored()) === false);
      assert.equal(await page.locator("main h1").textContent(), english("settings.pages.debug.title"));
    });
  });
});
