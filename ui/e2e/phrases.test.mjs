// The Phrases, Cleanup and Dictionaries pages and the pack import dialog in
// Chromium against the whole program: edits saved by themselves and read back
// from the program, a clashing trigger and a refused save that store nothing,
// a pack import with a clash kept under a new key and a spoken trigger left
// out, and clean-up and dictionary changes stored or, when refused, shown as
// they are stored. Texts from the user and from pack files stay text. No
// scenario may log an error or break the page's policy.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assertAccessible } from "./accessibility.mjs";
import { artifactPath, english, pressInDialog, startProgram, until } from "./harness.mjs";

let program;
let files;
before(async () => {
  program = await startProgram();
  files = mkdtempSync(join(tmpdir(), "murmex-packs-"));
});
after(async () => {
  await program?.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

/** Opens the main window at `section`, runs `scenario` on it, and holds it to a clean run. */
async function withSection(section, scenario, options = {}) {
  const main = await program.openMain({ viewport: { width: 1100, height: 800 }, ...options });
  try {
    await main.page.locator(".sidebar").waitFor();
    await main.page.locator(`.sidebar-entry[data-section="${section}"]`).click();
    await main.page.locator("main h1").waitFor();
    await scenario(main);
    assert.deepEqual(await main.faults(), [], "console errors or policy violations");
  } finally {
    await main.close();
  }
}

const phrases = () => program.call("main", "get_phrases");

/** Waits until the page has made its `nth` call of `command` (from 1) and the program has answered it. */
async function replied(seen, command, nth = 1) {
  const calls = () => seen.calls.filter((call) => call.command === command);
  await until(`call ${nth} of ${command}`, () => calls().length >= nth);
  await calls()[nth - 1].reply;
}
const refusal = (command) => `Command ${command} refused by the test`;
const text = (locator) => locator.textContent().then((value) => value ?? "");
async function statusIs(page, expected) {
  let last;
  await until(`the save status "${expected}"`, async () => (last = await text(page.locator(".phrase-status"))) === expected).catch((error) => {
    throw new Error(`${error.message} (it reads "${last}")`);
  });
}

const provenance = { license: "CC-BY-4.0", contributor: "Dr. Ada", reviewedAt: "2024-04-01T00:00:00Z" };
function writePack(name, phraseList) {
  const path = join(files, name);
  const pack = { format: "murmex.phrase-pack", schemaVersion: 1, id: "clinic-basics", version: "2.1.0", createdAt: "2024-05-01T10:00:00Z", phrases: phraseList };
  writeFileSync(path, JSON.stringify(pack));
  return path;
}

describe("phrases page", () => {
  it("saves edits by itself, and stores nothing for a clashing trigger or a refused save", async () => {
    await withSection("phrases", async ({ page }) => {
      await page.locator(".phrase-row").first().waitFor();
      await page.getByRole("button", { name: english("phrases.new"), exact: true }).first().click();
      const key = page.locator("#phrase-key-input");
      await key.pressSequentially(".fu");
      assert.equal(await key.inputValue(), "fu", "typed leading dots are dropped at once");
      const hostile = 'Follow up in [n] weeks <img src=x onerror="window.__ran=1"> ***';
      await page.locator(".phrase-expansion-input").fill(hostile);
      await statusIs(page, english("phrases.editor.status.saved"));
      const saved = (await phrases()).find((phrase) => phrase.key === "fu");
      assert.equal(saved?.expansion, hostile);

      // The text shows as written, fields marked, never as markup.
      assert.equal(await page.locator(".phrase-editor img, .phrase-list img").count(), 0);
      assert.equal(await text(page.locator(".phrase-expansion-mirror")), hostile);
      assert.deepEqual(await page.locator(".phrase-expansion-mirror mark").allTextContents(), ["[n]", "***"]);
      assert.match(await text(page.locator(".phrase-preview")), /2 editable fields/);
      assert.equal(await page.evaluate(() => window.__ran), undefined);

      // A trigger another phrase has: the check's error shows and the stored phrase stays.
      await key.fill("sig");
      await statusIs(page, english("phrases.editor.status.invalid"));
      assert.equal(await key.getAttribute("aria-invalid"), "true");
      assert.match(await text(page.locator(".phrase-issue-error")), /\.sig is already the trigger of another phrase\./);
      assert.equal((await phrases()).filter((phrase) => phrase.key === "sig").length, 1);
      await page.screenshot({ path: artifactPath("phrases-conflict.png") });
      await assertAccessible(page, "the editor with a clashing trigger");

      // A refused save keeps the draft and says so; the program still has the old key.
      await program.refuse("update_phrase");
      await key.fill("fu2");
      await statusIs(page, `Couldn't save: ${refusal("update_phrase")}`);
      assert.equal(await key.inputValue(), "fu2");
      assert.match(await text(page.locator(".phrase-row-selected")), /Not saved/);
      assert.ok((await phrases()).some((phrase) => phrase.id === saved.id && phrase.key === "fu"));
      await program.refuse("update_phrase", false);
      await key.fill("fu3");
      await statusIs(page, english("phrases.editor.status.saved"));
      assert.equal((await phrases()).find((phrase) => phrase.id === saved.id)?.key, "fu3");
      assert.doesNotMatch(await text(page.locator(".phrase-row-selected")), /Not saved/);
      await page.screenshot({ path: artifactPath("phrases-page.png") });
    });
  });

  it("finds phrases by folded words, and puts a refused star back", async () => {
    await program.call("main", "add_phrase", { key: "visit", aliases: [], expansion: "Seen at the ﬁrst visit.", title: "Café visit" });
    await withSection("phrases", async ({ page }) => {
      const search = page.getByLabel(english("phrases.search.label"));
      const rows = page.locator(".phrase-rows > li");
      await page.locator(".phrase-row").first().waitFor();
      for (const [query, found] of [["CAFE first", [".visit"]], ["cafe thanks", []], [".thanks", [".thanks"]]]) {
        await search.fill(query);
        await until(`the rows for "${query}"`, async () => (await rows.count()) === found.length);
        assert.deepEqual(await rows.locator(".phrase-row-trigger").allTextContents(), found, query);
      }
      await search.press("Escape");
      assert.equal(await search.inputValue(), "");

      const star = page.locator("#phrase-row-" + (await phrases()).find((p) => p.key === "visit").id + " .phrase-star");
      await program.refuse("set_phrase_favorite");
      await star.click();
      await page.getByText(/^Couldn't update favorites: /).waitFor();
      await until("the star put back", async () => (await star.getAttribute("aria-pressed")) === "false");
      await program.refuse("set_phrase_favorite", false);
      await star.click();
      await until("the stored star", async () => (await phrases()).find((p) => p.key === "visit")?.favorite === true);
      assert.equal(await text(page.locator(".phrase-row-trigger").first()), ".visit", "favourites lead the list");
    });
  });

  it("gives the focus after a delete to the next row, else the one before, else the list", async () => {
    for (const n of [1, 2, 3]) await program.call("main", "add_phrase", { key: `zap${n}`, aliases: [], expansion: `Zap number ${n}.`, title: `Zap ${n}` });
    await withSection("phrases", async ({ page }) => {
      await page.locator(".phrase-row").first().waitFor();
      await page.getByLabel(english("phrases.search.label")).fill("zap");
      const rows = page.locator(".phrase-rows > li");
      await until("the three rows", async () => (await rows.count()) === 3);
      const [first, second, third] = await rows.evaluateAll((items) => items.map((item) => item.id));
      // The focused row, else the focused element's id or, without one, its tag.
      const focused = () => page.evaluate(() => document.activeElement?.closest("li")?.id || document.activeElement?.id || document.activeElement?.tagName);
      for (const [removed, next] of [[second, third], [third, first], [first, "phrase-rows"]]) {
        await page.locator(`#${removed} .phrase-row-main`).click();
        await page.getByRole("button", { name: english("phrases.editor.delete"), exact: true }).click();
        await page.getByRole("dialog").getByRole("button", { name: english("phrases.delete.confirm"), exact: true }).click();
        await until(`the row of ${removed} to go`, async () => (await page.locator(`#${removed}`).count()) === 0);
        let now;
        await until(`the focus on ${next}`, async () => (now = await focused()) === next).catch((error) => {
          throw new Error(`${error.message} (it is on ${now})`);
        });
      }
    });
  });

  it("imports a pack: a clash kept under a new key, a spoken trigger left out, pack text shown as text", async () => {
    const pack = writePack("clinic.murmex.json", [
      { id: "p-sig", revision: 1, key: "sig", aliases: ["insert clinic signature"], expansion: "Dr. Clinic\nClinic Name", provenance },
      { id: "p-ros", revision: 1, key: "rosneg", aliases: ["insert thanks", "review negative"], expansion: "ROS negative.", provenance },
      { id: "p-html", revision: 1, key: "warn", aliases: [], expansion: "<b>bold</b> <script>window.__ran=1</script>", provenance },
    ]);
    await program.pick(pack);
    await withSection("phrases", async ({ page, seen }) => {
      await page.locator(".phrase-row").first().waitFor();
      await page.locator(".phrase-list-links").getByText(english("phrases.library.import")).click();
      const dialog = page.getByRole("dialog");
      await dialog.waitFor();
      assert.equal(await text(dialog.locator(".modal-title")), english("phraseImport.dialog.titleFile"));
      assert.match(await text(dialog.locator(".modal-description")), /Pack “clinic-basics” version 2\.1\.0, 3 phrases\./);
      const confirm = dialog.locator("[data-import-confirm]");
      assert.equal(await text(confirm), "Import 2 phrases", "the clashing phrase starts skipped");

      const clash = dialog.locator('[data-import-item="0"]');
      assert.match(await text(clash), /You already have \.sig/);
      await assertAccessible(page, "the import dialog with a clash", { screenshot: "phrase-import-clash" });
      const keepBoth = clash.locator('[data-choice="keep_both"]');
      const newKey = /\(as \.(\S+)\)/.exec(await text(keepBoth))?.[1];
      assert.ok(newKey && newKey !== "sig", await text(keepBoth));
      await keepBoth.click();
      assert.equal(await keepBoth.getAttribute("aria-pressed"), "true");
      assert.equal(await text(confirm), "Import 3 phrases");
      assert.equal(await text(dialog.locator(".import-summary")), "3 new · 0 replaced · 0 skipped");
      assert.match(await text(dialog.locator('[data-import-item="1"] .import-dropped')), /“insert thanks”/);
      assert.equal(await dialog.locator("b, script").count(), 0);
      assert.match(await text(dialog.locator('[data-import-item="2"] .import-preview')), /<b>bold<\/b>/);
      await page.screenshot({ path: artifactPath("phrase-import-dialog.png") });

      await confirm.click();
      await page.getByText("Phrases imported: 3 added, 0 replaced, 0 skipped.").waitFor();
      const description = await text(page.locator(".toast-description").last());
      assert.match(description, new RegExp(`\\.sig was added as \\.${newKey}\\.`));
      assert.match(description, /“insert thanks” of \.rosneg was left out/);
      await until("the dialog closed", async () => (await dialog.count()) === 0);
      const library = await phrases();
      assert.deepEqual(library.find((p) => p.key === newKey)?.aliases, ["insert clinic signature"]);
      assert.deepEqual(library.find((p) => p.key === "rosneg")?.aliases, ["review negative"]);
      assert.equal(library.filter((p) => p.key === "sig").length, 1);
      // The library follows the import without a reload.
      await page.locator(".phrase-row-trigger", { hasText: "." + newKey }).waitFor();
      assert.equal(await page.evaluate(() => window.__ran), undefined);

      // Escape cancels a second import: the program is told, nothing is added.
      const again = writePack("again.murmex.json", [{ id: "p-x", revision: 1, key: "xray", aliases: [], expansion: "Chest X-ray clear.", provenance }]);
      await program.pick(again);
      await page.locator(".phrase-list-links").getByText(english("phrases.library.import")).click();
      await dialog.waitFor();
      await pressInDialog(page, dialog, "Escape");
      await until("the dialog closed", async () => (await dialog.count()) === 0);
      await until("the cancel call", () => seen.calls.some((call) => call.command === "cancel_phrase_import"));
      assert.ok(!(await phrases()).some((p) => p.key === "xray"));
    });
  });

  it("lets a pack from a link replace the one under review, with fresh choices", async () => {
    const fromFile = writePack("file.murmex.json", [{ id: "p-sig", revision: 1, key: "sig", aliases: [], expansion: "Dr. File", provenance }]);
    await program.pick(fromFile);
    await withSection("phrases", async ({ page }) => {
      await page.locator(".phrase-row").first().waitFor();
      await page.locator(".phrase-list-links").getByText(english("phrases.library.import")).click();
      const dialog = page.getByRole("dialog");
      await dialog.waitFor();
      await dialog.locator('[data-choice="replace"]').click();
      assert.equal(await text(dialog.locator("[data-import-confirm]")), "Import 1 phrase");

      const linked = { format: "murmex.phrase-pack", schemaVersion: 1, id: "linked-pack", version: "1.0.0", createdAt: "2024-05-01T10:00:00Z",
        phrases: [{ id: "p-sig", revision: 1, key: "sig", aliases: [], expansion: "Dr. Link", provenance }] };
      assert.ok(await program.link(`murmex://import?v=1&pack=${Buffer.from(JSON.stringify(linked)).toString("base64url")}`));
      await until("the linked pack", async () => (await text(dialog.locator(".modal-title"))) === english("phraseImport.dialog.title"));
      assert.match(await text(dialog.locator(".modal-description")), /Pack “linked-pack” version 1\.0\.0, 1 phrase\./);
      assert.equal(await dialog.locator('[data-choice="skip"]').getAttribute("aria-pressed"), "true", "choices start afresh");
      assert.equal(await text(dialog.locator("[data-import-confirm]")), english("phraseImport.dialog.confirmNone"));
      assert.ok(await dialog.locator("[data-import-confirm]").isDisabled());
      await dialog.getByRole("button", { name: english("phraseImport.dialog.cancel"), exact: true }).click();
      await until("the dialog closed", async () => (await dialog.count()) === 0);
    });
  });

  it("keeps the dialog's buttons clear of the toasts that come while it is open, and the toasts in sight", async () => {
    // Enough phrases for the dialog to reach down to the toasts' corner of a small window.
    const many = Array.from({ length: 12 }, (_, i) => ({ id: `p-tall-${i}`, revision: 1, key: `tall${i}`, aliases: [], expansion: `Line ${i}`, provenance }));
    await program.pick(writePack("tall.murmex.json", many));
    await withSection(
      "phrases",
      async ({ page }) => {
        await page.locator(".phrase-row").first().waitFor();
        await page.locator(".phrase-list-links").getByText(english("phrases.library.import")).click();
        const dialog = page.getByRole("dialog");
        await dialog.waitFor();
        const confirm = dialog.locator("[data-import-confirm]");
        /** Whether a click at the centre of `locator` lands on it. */
        const onTop = (locator) =>
          locator.evaluate((node) => {
            const box = node.getBoundingClientRect();
            const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
            return hit !== null && node.contains(hit);
          });
        assert.ok(await onTop(confirm));

        // Two background errors while the dialog is open.
        await program.emit("paste-error");
        await program.emit("transcription-error", "The engine stopped.");
        const toasts = page.locator(".toast");
        await until("both toasts", async () => (await toasts.count()) === 2);
        // While both still show (they go by themselves after a while, which must not pass for a fix).
        await until("the confirm button clear of both toasts", async () => (await toasts.count()) === 2 && (await onTop(confirm)));
        for (const toast of await toasts.all()) assert.ok(await onTop(toast), "a toast stays in sight");
        const [box, topToast] = [await dialog.boundingBox(), await toasts.first().boundingBox()];
        assert.ok(box.y + box.height <= topToast.y, "the dialog ends above the toasts");
        await page.screenshot({ path: artifactPath("phrase-import-dialog-toasts.png") });

        await confirm.click();
        await page.getByText("Phrases imported: 12 added, 0 replaced, 0 skipped.").waitFor();
        await until("the dialog closed", async () => (await dialog.count()) === 0);
      },
      { viewport: { width: 720, height: 560 } },
    );
  });

  it("explains a refused pack, with the program's detail under Details", async () => {
    const broken = join(files, "broken.murmex.json");
    writeFileSync(broken, JSON.stringify({ format: "murmex.phrase-pack", schemaVersion: 1 }));
    await program.pick(broken);
    await withSection("phrases", async ({ page }) => {
      await page.locator(".phrase-row").first().waitFor();
      await page.locator(".phrase-list-links").getByText(english("phrases.library.import")).click();
      const dialog = page.getByRole("dialog");
      await dialog.waitFor();
      assert.equal(await text(dialog.locator(".modal-title")), english("phraseImport.errors.title"));
      assert.equal(await text(dialog.locator(".import-error-text")), english("phraseImport.errors.bad_pack"));
      await dialog.getByText(english("phraseImport.errors.details")).click();
      assert.notEqual(await text(dialog.locator(".import-error-details pre")), "");
      await page.screenshot({ path: artifactPath("phrase-import-error.png") });
      await dialog.locator(".modal-footer").getByRole("button", { name: "Close" }).click();
      await until("the dialog closed", async () => (await dialog.count()) === 0);
    });
  });

  it("opens the same dialog from Home, for a pack and for a refused file, and leaves nothing parked", async () => {
    const pack = writePack("home.murmex.json", [{ id: "p-h", revision: 1, key: "homefu", aliases: [], expansion: "Follow up at home.", provenance }]);
    const broken = join(files, "home-broken.murmex.json");
    writeFileSync(broken, JSON.stringify({ format: "murmex.phrase-pack", schemaVersion: 1 }));
    const cases = [
      { file: pack, title: english("phraseImport.dialog.titleFile"), body: ".modal-description", shows: /Pack “clinic-basics” version 2\.1\.0, 1 phrase\./,
        dismiss: english("phraseImport.dialog.cancel") },
      { file: broken, title: english("phraseImport.errors.title"), body: ".import-error-text", shows: english("phraseImport.errors.bad_pack"),
        dismiss: "Close" },
    ];
    await withSection("home", async ({ page }) => {
      for (const { file, title, body, shows, dismiss } of cases) {
        await program.pick(file);
        await page.locator(".home-phrase-actions").getByText(english("home.phrases.import"), { exact: true }).click();
        const dialog = page.getByRole("dialog");
        await dialog.waitFor();
        assert.equal(await text(dialog.locator(".modal-title")), title);
        const shown = await text(dialog.locator(body));
        if (shows instanceof RegExp) assert.match(shown, shows);
        else assert.equal(shown, shows);
        if (file === pack) await page.screenshot({ path: artifactPath("home-phrase-import-dialog.png") });
        await dialog.locator(".modal-footer").getByRole("button", { name: dismiss, exact: true }).click();
        await until("the dialog closed", async () => (await dialog.count()) === 0);
        // Nothing is left for the import host to bring up later (the cancel is not waited for).
        const pending = () => program.call("main", "get_pending_phrase_import");
        await until("nothing parked", async () => JSON.stringify(await pending()) === JSON.stringify({ preview: null, error: null }));
      }
      assert.ok(!(await phrases()).some((p) => p.key === "homefu"));
    });
  });
});

describe("cleanup and dictionaries pages", () => {
  it("stores the writing mode and the review switches, and shows the stored choice after a refusal", async () => {
    await withSection("cleanup", async ({ page, seen }) => {
      const settings = () => program.call("main", "get_app_settings");
      // This edition runs the clean-up on this computer only and has no offline language models.
      await page.getByText(english("settings.edition.cleanupDescription")).waitFor();
      assert.equal(await page.getByRole("heading", { name: "Offline AI model" }).count(), 0);
      assert.equal(await page.getByRole("heading", { name: "Transforms model" }).count(), 0);
      await page.getByRole("radio", { name: "Letter / email" }).click();
      await until("the stored writing mode", async () => (await program.call("main", "get_cleanup_prefs")).mode === "letter");
      await page.getByText(/^Letter \/ email: fuller grammar/).waitFor();
      await program.refuse("set_cleanup_writing_mode");
      await page.getByRole("radio", { name: "Clinical note" }).click();
      await replied(seen, "set_cleanup_writing_mode", 2);
      assert.equal(await page.getByRole("radio", { name: "Letter / email" }).getAttribute("aria-checked"), "true", "the stored mode stays shown");
      await program.refuse("set_cleanup_writing_mode", false);

      // A rule turned off elsewhere (the review card) shows here at once, and Undo turns it on again.
      await program.call("main", "mute_cleanup_rule", { rule: "SpellCheck" });
      const muted = page.locator('[data-rule="SpellCheck"]');
      await muted.waitFor();
      await muted.getByRole("button", { name: "Undo" }).click();
      await until("the rule turned on again", async () => (await program.call("main", "get_cleanup_prefs")).muted.length === 0);
      await page.getByText(/^None\. Use “Turn off this kind of suggestion”/).waitFor();

      const instant = page.getByRole("radio", { name: "Apply instantly" });
      const card = page.getByRole("radio", { name: "Show review card" });
      const startedInstant = (await settings()).review_instant_apply;
      await until("the stored choice shown", async () => (await instant.getAttribute("aria-checked")) === String(startedInstant));
      await program.refuse("set_review_instant_apply");
      await (startedInstant ? card : instant).click();
      await replied(seen, "set_review_instant_apply");
      await until("the refused choice put back", async () => (await instant.getAttribute("aria-checked")) === String(startedInstant) && !(await instant.isDisabled()));
      await program.refuse("set_review_instant_apply", false);
      await (startedInstant ? card : instant).click();
      await until("the stored choice", async () => (await settings()).review_instant_apply === !startedInstant);

      await page.getByRole("button", { name: "Auto-fix" }).click();
      await until("the auto-fix result", async () => (await text(page.locator(".cleanup-try-output"))) !== "");
      assert.doesNotMatch(await text(page.locator(".cleanup-try-output")), /^Error: /);
      await page.screenshot({ path: artifactPath("cleanup-page.png"), fullPage: true });

      await page.getByRole("switch", { name: "Selection review overlay" }).click({ force: true });
      await until("the stored switch", async () => (await settings()).selection_review_enabled === false);
      assert.equal(await card.count(), 0, "the review choices go with the overlay");
    });
  });

  it("stores pack switches and own words, and puts refused ones back", async () => {
    await withSection("dictionaries", async ({ page, seen }) => {
      const packs = () => program.call("main", "get_dictionary_packs");
      const [first] = await packs();
      assert.ok(first, "the program has a pack");
      const toggle = page.getByRole("switch", { name: first.label });
      await until("the pack's switch", async () => (await toggle.count()) === 1);
      await program.refuse("set_dictionary_pack_enabled");
      await toggle.click({ force: true });
      await replied(seen, "set_dictionary_pack_enabled");
      await until("the refused switch put back", async () => (await toggle.isChecked()) === first.enabled && (await toggle.getAttribute("aria-busy")) === "false");
      await program.refuse("set_dictionary_pack_enabled", false);
      await toggle.click({ force: true });
      await until("the stored pack", async () => (await packs())[0].enabled === !first.enabled);

      const input = page.getByLabel(english("settings.customDict.placeholder"));
      await input.fill("Xylocaine");
      await input.press("Enter");
      await until("the stored word", async () => (await program.call("main", "get_custom_dictionary_words")).includes("Xylocaine"));
      await until("the box emptied", async () => (await input.inputValue()) === "");
      await input.fill("two words");
      await page.getByRole("button", { name: english("settings.customDict.add"), exact: true }).click();
      await page.getByRole("alert").filter({ hasText: "can't contain spaces" }).waitFor();
      assert.equal(await input.inputValue(), "two words", "a refused word stays in the box");
      await page.screenshot({ path: artifactPath("dictionaries-page.png"), fullPage: true });

      await program.refuse("remove_custom_dictionary_word");
      const chip = page.getByRole("button", { name: "Remove Xylocaine" });
      await chip.click();
      await replied(seen, "remove_custom_dictionary_word");
      await until("the word read back", async () => (await chip.count()) === 1 && !(await chip.isDisabled()));
      await program.refuse("remove_custom_dictionary_word", false);
      await chip.click();
      await until("the word removed", async () => !(await program.call("main", "get_custom_dictionary_words")).includes("Xylocaine"));
    });
  });
});
