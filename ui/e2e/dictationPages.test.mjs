// The Dictation, History, Home, About and Phrases pages in Chromium against the
// whole program on the simulated desktop, whose microphone hears a tone: a
// dictation started twice from a second launch leaves a recording that the
// History page plays; a hotkey is recorded from real key presses and stored;
// the spoken field commands are changed, one is refused and the list stays;
// refused changes never leave a control showing what was not stored. Every
// page is photographed for a person to look at.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { assertAccessible } from "./accessibility.mjs";
import { artifactPath, english, openSection, startProgram, until, withMainWindow, pressInDialog } from "./harness.mjs";

let program;
before(async () => {
  // A model is chosen, as the hotkey records nothing before one is, but it is not installed.
  program = await startProgram({ selected_model: "medium" }, { microphone: true });
});
after(async () => {
  await program?.stop();
});

/** Opens the main window, runs `scenario` on it, and holds it to a clean run. */
const withMain = (scenario, options = {}) => withMainWindow(program, options, scenario);

/** The reply the program gave to the first call of `command` since `from`. */
async function replyOf(seen, command, from) {
  const call = await until(`a call of ${command}`, () => seen.calls.slice(from).find((c) => c.command === command));
  return { call, reply: await call.reply };
}

const stored = async () => program.call("main", "get_app_settings");

/** Runs `body` while the program refuses `command`. */
async function refusing(command, body) {
  await program.refuse(command);
  try {
    await body();
  } finally {
    await program.refuse(command, false);
  }
}

describe("dictation pages", () => {
  it("plays a recording of a real dictation from the History page, and undoes a refused star", async () => {
    await program.launch("--toggle-transcription");
    // The tone reaches the recorder for a moment before the second launch stops it.
    await until("the recording to start", () => program.log().includes("Using device: Test Microphone"), 20000);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await program.launch("--toggle-transcription");
    const [entry] = await until(
      "the dictation in the history",
      async () => {
        const { entries } = await program.call("main", "get_history_entries", { cursor: null, limit: 5 });
        return entries.length > 0 && entries;
      },
      30000,
    );
    assert.equal(entry.transcription_text, "", "with no speech model the transcript is empty");

    await withMain(async ({ page, seen }) => {
      const files = [];
      page.on("response", (response) => {
        if (new URL(response.url()).pathname.startsWith("/asset/")) files.push(response.status());
      });
      await openSection(page, "history");
      const row = page.locator(`.history-row[data-entry="${entry.id}"]`);
      await row.waitFor();
      assert.equal(await page.locator(".history-row").count(), 1);
      assert.equal(await row.locator(".history-row-text").textContent(), english("settings.history.transcriptionFailed"));
      assert.equal(await row.getByRole("button", { name: english("settings.history.copyToClipboard") }).isDisabled(), true);

      // Nothing is fetched before play; the first press looks the file up and plays it.
      assert.equal(seen.calls.filter((c) => c.command === "get_audio_file_path").length, 0);
      const mark = seen.calls.length;
      await row.getByRole("button", { name: "Play" }).click();
      const { call, reply } = await replyOf(seen, "get_audio_file_path", mark);
      assert.deepEqual(call.args, { fileName: entry.file_name });
      assert.equal(reply, "ok");
      await row.getByRole("button", { name: "Pause" }).waitFor();
      const duration = await until("the recording's duration", () => row.locator("audio").evaluate((audio) => (Number.isFinite(audio.duration) && audio.duration > 0 ? audio.duration : 0)));
      assert.ok(duration > 0.3 && duration < 10, `a recording of about a second, not ${duration}`);
      assert.ok(files.length > 0 && files.every((status) => status === 200 || status === 206), `recording answers ${files}`);
      await until("the recording to end", () => row.getByRole("button", { name: "Play" }).isVisible(), 15000);
      const times = await row.locator(".audio-player-time").allTextContents();
      assert.equal(times[0], times[1], "at the end the time shows the duration");
      assert.match(times[1], /^0:0[1-9]$/, "a recording of a second or more");
      // Playing again uses the address already loaded.
      await row.getByRole("button", { name: "Play" }).click();
      await row.getByRole("button", { name: "Pause" }).waitFor();
      await row.getByRole("button", { name: "Pause" }).click();
      assert.equal(seen.calls.filter((c) => c.command === "get_audio_file_path").length, 1);

      // A drag of the position slider let go outside it still moves the playback position.
      const slider = row.locator(".audio-player-slider");
      const box = await slider.boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + 4, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.75, y, { steps: 5 });
      await page.mouse.move(box.x + box.width * 0.75, y + 120, { steps: 3 });
      await page.mouse.up();
      const position = await row.locator("audio").evaluate((audio) => audio.currentTime / audio.duration);
      assert.ok(position > 0.6 && position < 0.9, `the position moved to three quarters, not ${position}`);

      // A star the program refuses is taken back.
      const star = row.getByRole("button", { name: english("settings.history.save") });
      await refusing("toggle_history_entry_saved", async () => {
        const before = seen.calls.length;
        await star.click();
        assert.equal((await replyOf(seen, "toggle_history_entry_saved", before)).reply, "error");
        await until("the star to be taken back", async () => (await star.getAttribute("aria-pressed")) === "false");
      });
      // And one it accepts stays, as the program stored it.
      await star.click();
      await row.getByRole("button", { name: english("settings.history.unsave") }).waitFor();
      assert.equal((await program.call("main", "get_history_entries", { cursor: null, limit: 1 })).entries[0].saved, true);

      // A transcript that looks like markup is shown as text. With no speech model on the simulated
      // desktop every transcript is empty, so the program's own reply has its text replaced on the way.
      const markup = '<img src="x" onerror="window.__injected = 1">Plan: <b>rest</b>\nline two';
      await page.route("**/ipc/invoke", async (route) => {
        if (route.request().headers()["murmex-command"] !== "get_history_entries") return route.continue();
        const response = await route.fetch();
        const body = await response.json();
        for (const shown of body.entries) shown.transcription_text = markup;
        await route.fulfill({ response, json: body });
      });
      await openSection(page, "home");
      await openSection(page, "history");
      await until("the text shown", async () => (await row.locator(".history-row-text").textContent()) === markup);
      assert.equal(await row.locator(".history-row-text img, .history-row-text b").count(), 0);
      assert.equal(await page.evaluate(() => window.__injected), undefined);
      assert.equal(await row.getByRole("button", { name: english("settings.history.copyToClipboard") }).isDisabled(), false);
      await page.unroute("**/ipc/invoke");
      await page.screenshot({ path: artifactPath("history.png") });
      await assertAccessible(page, "the history with a recording");

      // A delete the program refuses brings the list back from the program.
      await refusing("delete_history_entry", async () => {
        const before = seen.calls.length;
        await row.getByRole("button", { name: english("settings.history.delete") }).click();
        await replyOf(seen, "delete_history_entry", before);
        await until("the list read again", () => seen.calls.slice(before).filter((c) => c.command === "get_history_entries").length === 1);
        await row.waitFor();
      });
    });
  });

  it("tests the microphone, switches the recording mode and puts back a refused setting", async () => {
    await withMain(async ({ page, seen }) => {
      await openSection(page, "general");
      const label = page.locator(".mic-meter-label");
      assert.equal(await label.textContent(), english("settings.dictationPage.mic.meter.idle"));
      await page.getByRole("button", { name: english("settings.dictationPage.mic.test") }).click();
      await until("the tone heard", async () => (await label.textContent()) === english("settings.dictationPage.mic.meter.detected"));
      assert.ok(Number(await page.getByRole("meter").getAttribute("aria-valuenow")) > 15);
      assert.ok((await page.locator(".mic-meter-bar-lit").count()) > 3);
      await page.getByRole("button", { name: english("settings.dictationPage.mic.stop") }).click();
      await until("the test done", async () => (await label.getAttribute("data-phase")) === "done");
      assert.equal(await label.textContent(), english("settings.dictationPage.mic.meter.detected"));

      await refusing("start_microphone_test", async () => {
        await page.getByRole("button", { name: english("settings.dictationPage.mic.test") }).click();
        await until("the failure shown", async () => (await label.textContent()) === english("settings.dictationPage.mic.meter.error"));
      });

      // Hold-to-talk hides the cancel hotkey; toggle shows it.
      const cancelRow = page.locator('[data-binding="cancel"]');
      const mode = page.getByRole("radiogroup", { name: english("settings.dictationPage.shortcut.mode.label") });
      assert.equal(await cancelRow.count(), 0);
      await mode.getByRole("radio", { name: english("settings.dictationPage.shortcut.mode.toggle") }).click();
      await cancelRow.waitFor();
      assert.equal((await stored()).push_to_talk, false);

      // A refused recording mode goes back to the stored one.
      await refusing("change_ptt_setting", async () => {
        const before = seen.calls.length;
        await mode.getByRole("radio", { name: english("settings.dictationPage.shortcut.mode.hold") }).click();
        await replyOf(seen, "change_ptt_setting", before);
        await until("toggle shown again", async () => (await mode.getByRole("radio", { name: english("settings.dictationPage.shortcut.mode.toggle") }).getAttribute("aria-checked")) === "true");
      });
      assert.equal((await stored()).push_to_talk, false);
      await cancelRow.waitFor();
    });
  });

  it("records a hotkey from real key presses, stores it and shows it after a reload; a refused one is not shown", async () => {
    await withMain(async ({ page, seen }) => {
      await openSection(page, "general");
      // The recording mode is toggle (the test before chose it), so the cancel hotkey row is there.
      const row = page.locator(".setting-row").filter({ has: page.locator('[data-binding="cancel"], [data-capture="cancel"]') });
      const key = row.locator('[data-binding="cancel"]');
      assert.equal(await key.textContent(), "Escape");

      let mark = seen.calls.length;
      await key.click();
      await row.locator('[data-capture="cancel"]').waitFor();
      assert.equal(await row.locator('[data-capture="cancel"]').textContent(), english("settings.general.shortcut.pressKeys"));
      assert.deepEqual((await replyOf(seen, "suspend_binding", mark)).call.args, { id: "cancel" });
      // Shift, then the right Ctrl, then K; K is let go first, and the binding is made once all are up.
      await page.keyboard.down("Shift");
      await page.keyboard.down("ControlRight");
      await page.keyboard.down("KeyK");
      await page.keyboard.up("KeyK");
      assert.equal(await row.locator('[data-capture="cancel"]').textContent(), "Shift + Ctrl + K");
      await page.keyboard.up("ControlRight");
      await page.keyboard.up("Shift");
      const { call, reply } = await replyOf(seen, "change_binding", mark);
      assert.deepEqual(call.args, { id: "cancel", binding: "shift+ctrl+k" });
      assert.equal(reply, "ok");
      await until("the new hotkey shown", async () => (await key.count()) === 1 && (await key.textContent()) === "Shift + Ctrl + K");
      assert.equal((await stored()).bindings.cancel.current_binding, "shift+ctrl+k");

      await page.reload();
      await openSection(page, "general");
      await key.waitFor();
      assert.equal(await key.textContent(), "Shift + Ctrl + K");

      // A capture cancelled by a click elsewhere writes the prior binding back.
      mark = seen.calls.length;
      await key.click();
      await row.locator('[data-capture="cancel"]').waitFor();
      await page.locator("main h1").click();
      await key.waitFor();
      assert.deepEqual((await replyOf(seen, "change_binding", mark)).call.args, { id: "cancel", binding: "shift+ctrl+k" });
      assert.equal(await key.textContent(), "Shift + Ctrl + K");

      // The reset button puts the default back.
      await row.getByRole("button", { name: english("common.resetToDefault") }).click();
      await until("the default hotkey", async () => (await key.textContent()) === "Escape");
      assert.equal((await stored()).bindings.cancel.current_binding, "escape");

      // With no hotkey at all, a cancelled capture writes nothing and lets the binding work again.
      await program.call("main", "clear_binding", { id: "cancel" });
      await page.reload();
      await openSection(page, "general");
      await key.waitFor();
      assert.equal(await key.textContent(), english("settings.general.shortcut.unset"));
      mark = seen.calls.length;
      await key.click();
      await row.locator('[data-capture="cancel"]').waitFor();
      await page.locator("main h1").click();
      await key.waitFor();
      assert.deepEqual((await replyOf(seen, "resume_binding", mark)).call.args, { id: "cancel" });
      assert.deepEqual(seen.calls.slice(mark).filter((c) => c.command === "change_binding"), []);
      assert.equal((await stored()).bindings.cancel.current_binding, "");

      // The simulated desktop has no global shortcuts, so the program refuses a new dictation hotkey:
      // the refusal is reported, and the panel keeps showing the stored one.
      const panel = page.locator(".shortcut-panel");
      assert.equal(await panel.locator(".keycombo .sr-only").textContent(), "Ctrl + Space");
      mark = seen.calls.length;
      await panel.getByRole("button", { name: english("settings.dictationPage.shortcut.change") }).click();
      await panel.getByText(english("settings.dictationPage.shortcut.pressNow")).waitFor();
      await page.keyboard.down("Alt");
      await page.keyboard.down("F9");
      assert.equal(await panel.locator(".keycombo .sr-only").textContent(), "Alt + F9");
      await page.keyboard.up("F9");
      await page.keyboard.up("Alt");
      assert.deepEqual((await replyOf(seen, "change_binding", mark)).call.args, { id: "transcribe", binding: "alt+f9" });
      await page.locator(".toast").filter({ hasText: "Failed to set shortcut: Failed to register shortcut: Couldn't register shortcut 'alt+f9'" }).waitFor();
      await page.locator(".toast").filter({ hasText: english("settings.general.shortcut.errors.reset") }).waitFor();
      await panel.locator('[data-binding="transcribe"]').waitFor();
      assert.equal(await panel.locator(".keycombo .sr-only").textContent(), "Ctrl + Space");
      assert.equal((await stored()).bindings.transcribe.current_binding, "ctrl+space");
      await page.screenshot({ path: artifactPath("dictation.png"), fullPage: true });
      await assertAccessible(page, "the dictation page with a hotkey");
    });
  });

  it("changes the spoken field commands, shows a refusal and keeps the list, and resets them", async () => {
    await withMain(async ({ page, seen }) => {
      await openSection(page, "phrases");
      const next = page.locator('.fields-commands[data-direction="next"]');
      const chips = () => next.locator(".fields-chip-text").allTextContents();
      await next.locator(".fields-chip").first().waitFor();
      assert.deepEqual(await chips(), ["“next field”", "“next blank”"]);
      const reset = page.getByRole("button", { name: english("settings.fields.spoken.reset") });
      assert.equal(await reset.isDisabled(), true, "the lists are at their defaults");

      const input = next.getByPlaceholder(english("settings.fields.spoken.placeholder"));
      await input.fill("jump ahead");
      await input.press("Enter");
      await until("the new command", async () => (await chips()).length === 3);
      assert.deepEqual(await chips(), ["“next field”", "“next blank”", "“jump ahead”"]);
      assert.equal(await input.inputValue(), "");
      assert.deepEqual((await stored()).field_next_commands, ["next field", "next blank", "jump ahead"]);

      // The program refuses a common word: it explains why, stores nothing, and the input keeps the text.
      let mark = seen.calls.length;
      await input.fill("go");
      await next.getByRole("button", { name: english("settings.fields.spoken.add") }).click();
      assert.equal((await replyOf(seen, "change_field_commands_setting", mark)).reply, "ok");
      await next.getByRole("alert").filter({ hasText: "“go” is too common a word" }).waitFor();
      assert.deepEqual(await chips(), ["“next field”", "“next blank”", "“jump ahead”"]);
      assert.equal(await input.inputValue(), "go");
      assert.deepEqual((await stored()).field_next_commands, ["next field", "next blank", "jump ahead"]);

      // A failed request says so and changes nothing.
      await refusing("change_field_commands_setting", async () => {
        await next.getByRole("button", { name: "Remove “jump ahead”" }).click();
        await page.getByText("Couldn't save the commands: Command change_field_commands_setting refused by the test").waitFor();
        assert.deepEqual(await chips(), ["“next field”", "“next blank”", "“jump ahead”"]);
      });

      // The auto-jump switch, refused, shows the stored value again.
      const autoJump = page.getByRole("switch", { name: english("settings.fields.autoJump.label") });
      assert.equal(await autoJump.isChecked(), false);
      await refusing("change_field_auto_jump_setting", async () => {
        mark = seen.calls.length;
        await autoJump.click({ force: true });
        await replyOf(seen, "change_field_auto_jump_setting", mark);
        await until("the switch back off", async () => !(await autoJump.isChecked()));
      });
      assert.equal((await stored()).field_auto_jump, false);
      await page.locator(".fields-chip").first().scrollIntoViewIfNeeded();
      await page.screenshot({ path: artifactPath("field_navigation.png"), fullPage: true });
      await assertAccessible(page, "the field navigation settings");

      await reset.click();
      await until("the defaults back", async () => (await chips()).length === 2);
      await until("the reset disabled", () => reset.isDisabled());
      assert.deepEqual((await stored()).field_next_commands, ["next field", "next blank"]);

      // Removing every command of a direction leaves the hint to use the hotkey.
      const previous = page.locator('.fields-commands[data-direction="previous"]');
      for (const command of ["previous field", "previous blank"]) {
        await previous.getByRole("button", { name: `Remove “${command}”` }).click();
        await until(`${command} removed`, async () => !(await previous.locator(".fields-chip-text").allTextContents()).includes(`“${command}”`));
      }
      await previous.getByText(english("settings.fields.spoken.none")).waitFor();
    });
  });

  it("shows Home with the latest dictation hidden until asked, and About with its folders", async () => {
    await withMain(async ({ page }) => {
      await openSection(page, "home");
      // No speech model on the simulated desktop: the hero asks for repair.
      await page.locator('.home-hero[data-tone="error"]').waitFor();
      assert.equal(await page.locator("main h1").textContent(), english("home.title.error"));
      const latest = page.locator(".home-latest-toggle");
      await latest.waitFor();
      assert.match(await latest.textContent(), /Today, .*Text hidden for privacy/);
      await latest.click();
      assert.equal(await page.locator(".home-latest-text").textContent(), english("home.recent.noText"));
      await page.screenshot({ path: artifactPath("home.png"), fullPage: true });
      await assertAccessible(page, "home with the latest dictation");

      await openSection(page, "about");
      const paths = page.locator(".about-folder-path");
      await until("both folders", async () => (await paths.allTextContents()).every((text) => text.startsWith("/")));
      assert.match((await paths.allTextContents())[0], /com\.murmex\.app$/);
      assert.match(await page.locator(".about-version").textContent(), /^v\d+\.\d+\.\d+/);
      await page.getByRole("button", { name: english("settings.about.openSourceLicenses.link") }).click();
      const dialog = page.getByRole("dialog", { name: english("settings.about.openSourceLicenses.title") });
      // The texts arrive once the dialog first opens; each component's own
      // file, then the common licences they refer to.
      const texts = dialog.getByRole("heading", { name: "Full license texts" });
      await texts.waitFor();
      await page.screenshot({ path: artifactPath("about_licenses.png") });
      assert.match(await dialog.textContent(), /GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1, February 1999/);
      await texts.scrollIntoViewIfNeeded();
      await page.screenshot({ path: artifactPath("about_licenses_texts.png") });
      await pressInDialog(page, dialog, "Escape");
      await dialog.waitFor({ state: "detached" });
      await page.screenshot({ path: artifactPath("about.png"), fullPage: true });
    }, { viewport: { width: 1100, height: 760 } });
  });
});
