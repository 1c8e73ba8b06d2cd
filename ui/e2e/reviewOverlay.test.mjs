// The review card and chat dictation in Chromium against the whole program at
// a simulated desk: text selected in the user's editor, the review hotkey
// pressed on the simulated keyboard, the card's findings from the program's
// own grammar checker, and the result pasted back into the editor; a chat
// dictation recorded from the simulated microphone and streamed, then
// transcribed, by the stand-in speech engine. Each state is photographed for a person to look at.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { assertAccessible } from "./accessibility.mjs";
import { DESK_MODEL, artifactPath, deskOf, english, startProgram, until } from "./harness.mjs";

const SPOKEN = "Follow up <b>in</b> two weeks";
const REVIEW_HOTKEY = "ctrl+shift+e";

let program;
let desk;
// The main window's page, loaded as the program's own is at start: it sets up
// the keyboard synthesis that copying the selection and pasting need.
let main;
before(async () => {
  program = await startProgram(
    {
      selected_model: DESK_MODEL,
      selection_review_enabled: true,
      review_instant_apply: false,
      vad_enabled: false,
      push_to_talk: false,
    },
    { desk: SPOKEN },
  );
  desk = deskOf(program);
  main = await program.openMain();
  await main.page.locator(".sidebar").waitFor();
});
after(async () => {
  if (main) assert.deepEqual(await main.faults(), [], "console errors or policy violations of the main window");
  await main?.close();
  await program?.stop();
});

async function shoot(page, name) {
  await page.screenshot({ path: artifactPath(`${name}.png`) });
}

/** Opens the review card's page, runs `scenario` on it, and holds it to a clean run. */
async function withCard(scenario) {
  const card = await program.openWindow("review_overlay", { viewport: { width: 420, height: 480 } });
  try {
    await scenario(card);
    assert.deepEqual(await card.faults(), [], "console errors or policy violations");
  } finally {
    await card.close();
  }
}

/** Selects `text` in the editor and presses the review hotkey; resolves once the card has checked it. */
async function review(page, text) {
  await desk.select(text);
  await desk.keys(REVIEW_HOTKEY);
  await page.locator('.rp[data-status="ready"]').waitFor();
}

const cardTexts = (page) => page.locator(".rp-card .rp-original").allTextContents();

describe("review card", () => {
  it("checks the selection, takes key actions and pastes the accepted text back into the editor", async () => {
    await withCard(async ({ page, seen, windowCalls }) => {
      // Markup in the selection is text, never elements of the card.
      const text = "The patient has a hedache, recieved the dose <b>today</b>.";
      await review(page, text);
      assert.equal(await page.locator(".rv-card b").count(), 0);
      assert.equal(await page.locator(".rp-text").first().textContent(), text.replace("hedache", "headache").replace("recieved", "received"));
      assert.deepEqual(await cardTexts(page), ["hedache", "recieved"]);
      assert.equal(await page.locator(".rv-chip").count(), 1, "this edition shows the Proofread chip alone");
      // Both are confident fixes, so both start accepted, and the first is focused.
      assert.equal(await page.locator(".rp-span.is-accepted").count(), 2);
      assert.equal(await page.locator(".rp-card.is-focused .rp-original").textContent(), "hedache");
      await shoot(page, "review-ready");
      await assertAccessible(page, "review ready");
      // The window is as wide as the card and as high as its content.
      const content = await page.locator(".rv-card").evaluate((card) => card.scrollHeight);
      await until("the window sized to the card", () => {
        const sizes = windowCalls().filter((call) => call.command === "plugin:window|set_size");
        const last = sizes.at(-1)?.args;
        return last?.label === "review_overlay" && last.value.Logical.width === 420 &&
          last.value.Logical.height === Math.min(480, Math.max(96, Math.ceil(content)));
      });

      // Space un-accepts the focused one; down moves on; "." opens its menu
      // and Escape closes the menu, not the card; A accepts the whole group.
      await page.keyboard.press("Space");
      await until("one fix left accepted", async () => (await page.locator(".rp-span.is-accepted").count()) === 1);
      await page.keyboard.press("ArrowDown");
      assert.equal(await page.locator(".rp-card.is-focused .rp-original").textContent(), "recieved");
      await page.keyboard.press(".");
      await page.locator(".rp-card.is-focused .rp-menu").waitFor();
      await shoot(page, "review-menu");
      await assertAccessible(page, "review menu");
      await page.keyboard.press("Escape");
      await page.locator(".rp-menu").waitFor({ state: "detached" });
      assert.equal(await page.locator(".rp").count(), 1, "the card is still open");
      await page.keyboard.press("Space");
      await page.keyboard.press("a");
      await until("the group accepted", async () => (await page.locator(".rp-span.is-accepted").count()) === 2);
      await page.keyboard.press("Tab");
      assert.equal(await page.locator(".rp-card.is-focused .rp-original").textContent(), "hedache", "Tab wraps around");
      await page.keyboard.press("Space");
      await shoot(page, "review-chosen");

      // Shift+Enter pastes and keeps the card; Enter then closes it.
      const before = seen.calls.length;
      await page.keyboard.press("Shift+Enter");
      const applied = "The patient has a hedache, received the dose <b>today</b>.";
      await until("the reviewed text in the editor", async () => (await desk.field()) === applied);
      await page.locator(".rv-hints", { hasText: "Applied ✓" }).waitFor();
      assert.equal(await page.locator(".rv-filled").textContent(), "Done");
      await shoot(page, "review-applied");
      await page.keyboard.press("Enter");
      await page.locator(".rp").waitFor({ state: "detached" });
      const ends = seen.calls.slice(before).map((call) => call.command);
      assert.deepEqual(
        ends.filter((command) => command === "apply_review_result" || command === "cancel_review"),
        ["apply_review_result", "cancel_review"],
        "Enter after an applied keep-open closes the card instead of pasting again",
      );
      assert.equal(await desk.field(), applied);
    });
  });

  it("takes a chosen replacement, turns a kind of finding off and applies with Enter", async () => {
    await withCard(async ({ page }) => {
      await review(page, "Pain is is worse,recieved ibuprofen.");
      // The fuller writing mode also looks for doubled words.
      await page.locator(".rp-mode", { hasText: "Letter / email" }).click();
      await until("the letter mode's findings", async () => (await cardTexts(page)).length === 3);
      assert.deepEqual(await cardTexts(page), ["is is", ",", "recieved"]);
      await shoot(page, "proofread-findings");
      await assertAccessible(page, "proofread findings");

      // The spelling finding: its second replacement chosen with the mouse.
      const spelling = page.locator(".rp-card").nth(2);
      await spelling.locator(".rp-replacement").nth(1).click();
      assert.equal(await spelling.locator(".rp-replacement").first().textContent(), "relieved");
      assert.equal(await spelling.locator(".rp-check").isChecked(), true);

      // The spelling finding never flagged again, then taken back with Undo.
      await spelling.locator(".rp-more").click();
      await page.keyboard.press("n");
      await page.locator(".rp-notice", { hasText: "Added “recieved” to My Words" }).waitFor();
      assert.deepEqual(await cardTexts(page), ["is is", ","]);
      assert.deepEqual(await program.call("main", "get_custom_dictionary_words"), ["recieved"]);
      await page.locator(".rp-notice .rp-link", { hasText: "Undo" }).click();
      await until("the finding back", async () => (await cardTexts(page)).length === 3);
      await until("the word out of My Words", async () => (await program.call("main", "get_custom_dictionary_words")).length === 0);
      assert.equal(await spelling.locator(".rp-replacement").first().textContent(), "relieved", "its choice kept");

      // The doubled word: its kind turned off through the menu's key.
      const doubled = page.locator(".rp-card").nth(0);
      await doubled.locator(".rp-more").click();
      await doubled.locator(".rp-menu").waitFor();
      await page.keyboard.press("t");
      await page.locator(".rp-notice", { hasText: "Turned off “Repeated words”" }).waitFor();
      await shoot(page, "proofread-muted");
      assert.deepEqual(await cardTexts(page), [",", "recieved"]);
      const prefs = await program.call("main", "get_cleanup_prefs");
      assert.deepEqual(prefs.muted.map((muted) => muted.id), ["RepeatedWords"]);

      await page.keyboard.press("Enter");
      await until("the reviewed text in the editor", async () => (await desk.field()) === "Pain is is worse, relieved ibuprofen.");
      await page.locator(".rp").waitFor({ state: "detached" });
    });
    await program.call("main", "unmute_cleanup_rule", { rule: "RepeatedWords" });
    await program.call("main", "set_cleanup_writing_mode", { mode: "clinical_note" });
  });

  it("shows a failed check with the text unchanged and checks again on Retry", async () => {
    await program.refuse("analyze_text");
    try {
      await withCard(async ({ page }) => {
        await desk.select("The patient recieved it.");
        await desk.keys(REVIEW_HOTKEY);
        await page.locator('.rp[data-status="error"]').waitFor();
        assert.equal(await page.locator(".rp-text").textContent(), "The patient recieved it.");
        await page.locator(".rp-failed", { hasText: "Your text is unchanged." }).waitFor();
        // Keys that concern findings do nothing while there are none.
        await page.keyboard.press("a");
        assert.equal(await page.locator(".rp-card").count(), 0);
        await shoot(page, "proofread-failed");
      await assertAccessible(page, "proofread failed");
        await program.refuse("analyze_text", false);
        await page.locator(".rp-failed button", { hasText: "Retry" }).click();
        await page.locator('.rp[data-status="ready"]').waitFor();
        assert.deepEqual(await cardTexts(page), ["recieved"]);
        await page.locator(".rv-filled").click();
        await until("the fixed text in the editor", async () => (await desk.field()) === "The patient received it.");
      });
    } finally {
      await program.refuse("analyze_text", false);
    }
  });

  it("takes up a review opened before its page had loaded", async () => {
    await desk.select("The patient recieved it.");
    await desk.keys(REVIEW_HOTKEY);
    // The event went to a window without a page: the page asks for the pending review.
    await withCard(async ({ page, seen }) => {
      await page.locator('.rp[data-status="ready"]').waitFor();
      assert.ok(seen.calls.some((call) => call.command === "get_pending_review"));
      assert.deepEqual(await cardTexts(page), ["recieved"]);
      await page.keyboard.press("Escape");
      await page.locator(".rp").waitFor({ state: "detached" });
    });
    assert.equal(await desk.field(), "The patient recieved it.");
  });

  it("applies confident fixes at once, without the card, when instant apply is on", async () => {
    await withCard(async ({ page, seen }) => {
      await program.call("main", "set_review_instant_apply", { enabled: true });
      try {
        await desk.select("Pain is worse , recieved it.");
        await desk.keys(REVIEW_HOTKEY);
        await until("the fixes in the editor", async () => (await desk.field()) === "Pain is worse, received it.");
        assert.equal(await page.locator(".rp").count(), 0, "the card never opened");
        assert.equal(seen.calls.filter((call) => call.command === "analyze_text").length, 0);
      } finally {
        await program.call("main", "set_review_instant_apply", { enabled: false });
      }
    });
  });
});

describe("chat dictation", () => {
  it("fills the chat's message box with the transcript after the text it held", async () => {
    await program.send("desk edition full");
    const chat = await program.openMain();
    try {
      const { page } = chat;
      await page.locator('.sidebar-entry[data-section="chat"]').click();
      const editor = await desk.field();
      const box = page.locator(".chat-compose-input");
      await box.fill("Plan:   ");
      const mic = page.locator(".chat-compose .mic-button");
      await mic.click();
      await page.locator(".chat-compose .mic-button.is-recording").waitFor();
      await shoot(page, "chat-recording");
      await desk.speak();
      // The live text shows after the box's text while the model streams: all
      // but the last word, which only the final transcript brings.
      const live = SPOKEN.slice(0, SPOKEN.lastIndexOf(" "));
      await until("the live text in the box", async () => (await box.inputValue()) === `Plan: ${live}`);
      await shoot(page, "chat-live");
      await assertAccessible(page, "chat live");
      await mic.click();
      // The engine's words arrive as text: the markup it "heard" is not an element.
      await until("the transcript in the box", async () => (await box.inputValue()) === `Plan: ${SPOKEN}`).catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await box.inputValue())} ${JSON.stringify(chat.seen.calls.map((c) => c.command))}`);
      });
      assert.equal(await page.locator(".chat-compose b").count(), 0);
      assert.equal(await mic.getAttribute("aria-pressed"), "false");
      assert.equal(await desk.field(), editor, "chat dictation types nothing into the focused field");
      await shoot(page, "chat-transcribed");
      assert.equal(await mic.getAttribute("title"), english("chat.voice"));
      assert.deepEqual(await chat.faults(), [], "console errors or policy violations");
    } finally {
      await chat.close();
    }
  });
});
