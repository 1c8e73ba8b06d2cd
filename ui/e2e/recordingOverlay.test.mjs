// The recording overlay's page in headless Chromium, driven by a real
// dictation of the whole program on the simulated desktop: the user's
// hotkey, a microphone hearing a tone, the stand-in speech model's live
// stream. Each state's screenshot is left beside the other pages' for a look.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { artifactPath, english, simulatedDictation, startProgram, until } from "./harness.mjs";

const HOTKEY = "ctrl+space";

// What the user hears themselves say, as the live stream commits it; the
// third carries markup that must show as the words it is.
const SAID = [
  "Patient seen today",
  "Patient seen today for follow up",
  "Patient seen today for follow up. <b>Blood</b> pressure <img src=x onerror=alert(1)> stable",
];

async function shot(page, name) {
  // Transitions and animations at their end, so each state shows as it rests.
  await page.screenshot({ path: artifactPath(`recording_overlay_${name}.png`), animations: "disabled" });
}

/** The card the page shows now: its classes, status, texts and bar heights. */
function card(page) {
  return page.evaluate(() => {
    const element = document.querySelector(".ov-card");
    if (!element) return null;
    const text = (selector) => element.querySelector(selector)?.textContent ?? null;
    return {
      classes: [...element.classList],
      status: text(".ov-status") ?? text(".ov-c-label"),
      solid: text(".ov-solid"),
      pending: text(".ov-pending"),
      placeholder: text(".ov-placeholder"),
      timer: text(".ov-timer"),
      foot: text(".ov-foot"),
      body: text(".ov-error-body p"),
      caret: element.querySelector(".ov-caret") !== null,
      spinner: element.querySelector(".ov-spinner") !== null,
      idleMeter: element.querySelector(".ov-wave.is-idle") !== null,
      bars: [...element.querySelectorAll(".ov-bar")].map((bar) => bar.getBoundingClientRect().height),
      markup: element.querySelectorAll(".ov-text b, .ov-text img").length,
      width: element.getBoundingClientRect().width,
    };
  });
}

async function cardWhere(page, what, check) {
  let last;
  try {
    return await until(what, async () => {
      last = await card(page);
      return last && check(last) ? last : null;
    });
  } catch (error) {
    throw new Error(`${error.message}; the card was ${JSON.stringify(last)}`);
  }
}

const shown = (c) => !c.classes.includes("leaving");

/** A 16 kHz mono 16-bit WAV file of a tone of `seconds`, written to `path`. */
function writeToneWav(path, seconds, hz = 450) {
  const samples = Math.round(16000 * seconds);
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(16000, 24);
  wav.writeUInt32LE(32000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(9000 * Math.sin((2 * Math.PI * hz * i) / 16000)), 44 + i * 2);
  writeFileSync(path, wav);
}

/** Whether the overlay's window shows, as the main window's page may ask; the overlay's own page asks no window state. */
async function overlayWindowVisible(program) {
  return program.call("main", "plugin:window|is_visible", { label: "recording_overlay" });
}

test("one dictation with live text, from the hotkey to the hide, and a microphone that will not start", async () => {
  const program = await startProgram(
    { push_to_talk: true, vad_enabled: false, live_typing: "off", overlay_style: "live" },
    { dictation: true },
  );
  try {
    const dictation = simulatedDictation(program);
    await dictation.speech(SAID, { finishMs: 1500 });
    const overlay = await program.openWindow("recording_overlay", { viewport: { width: 368, height: 196 } });
    const { page } = overlay;
    let dialogs = 0;
    page.on("dialog", (dialog) => {
      dialogs += 1;
      void dialog.dismiss();
    });
    // The page listens for its eight events once it has loaded.
    await overlay.ready(8);
    assert.equal((await card(page)).classes.includes("leaving"), true, "nothing shows before the first showing");

    // Every live text the card shows, in order.
    await page.evaluate(() => {
      window.__liveTexts = [];
      new MutationObserver(() => {
        const text = document.querySelector(".ov-solid")?.textContent;
        if (text && text !== window.__liveTexts.at(-1)) window.__liveTexts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });

    // The hotkey goes down: the live card, listening, with the meter moving.
    await dictation.tone(450);
    await dictation.press(HOTKEY);
    let now = await cardWhere(page, "the live card", (c) => c.classes.includes("ov-live") && shown(c));
    assert.equal(now.status, english("overlay.status.listening"));
    assert.match(now.timer, /^0:0\d$/);
    await shot(page, "1-streaming");
    now = await cardWhere(page, "the meter to move", (c) => c.bars.length === 9 && Math.max(...c.bars) > 3);
    assert.equal(now.idleMeter, false);

    // The live stream's words as it commits them, with the caret after them;
    // the markup among them is shown as text.
    now = await cardWhere(page, "the whole sentence", (c) => c.solid === SAID[2]);
    assert.equal(now.caret, true);
    assert.equal(now.markup, 0);
    assert.equal(dialogs, 0);
    const seen = await page.evaluate(() => window.__liveTexts);
    assert.deepEqual(seen, SAID.filter((text) => seen.includes(text)), `shown in another order: ${JSON.stringify(seen)}`);
    await shot(page, "2-streaming-text");
    now = await cardWhere(page, "the clock to run", (c) => c.timer !== "0:00");

    // Let go: the card stays and works on the text.
    await dictation.release(HOTKEY);
    now = await cardWhere(page, "the finishing card", (c) => c.status === english("overlay.status.finishing"));
    assert.deepEqual(
      { live: now.classes.includes("ov-live"), caret: now.caret, spinner: now.spinner, idle: now.idleMeter, text: now.solid },
      { live: true, caret: false, spinner: true, idle: true, text: SAID[2] },
    );
    assert.match(now.foot, new RegExp(english("overlay.onDevice")));
    await shot(page, "3-finishing");

    // Done: the card fades out with its words, and the window goes.
    now = await cardWhere(page, "the card to fade out", (c) => !shown(c));
    assert.equal(now.solid, SAID[2]);
    await until("the window to be hidden", async () => (await overlayWindowVisible(program)) === false);
    await dictation.silence();

    // A new dictation brings a fresh card; its hide, followed at once by the
    // next dictation, must not take the new card's window away.
    await dictation.press(HOTKEY);
    now = await cardWhere(page, "a fresh live card", (c) => c.classes.includes("ov-live") && shown(c) && c.timer === "0:00");
    await dictation.release(HOTKEY);
    await cardWhere(page, "the second card to fade out", (c) => !shown(c));
    const faded = Date.now();
    await dictation.press(HOTKEY);
    const pressedWithin = Date.now() - faded;
    await cardWhere(page, "the third card", (c) => c.classes.includes("ov-live") && shown(c));
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.equal(shown(await card(page)), true, "the card went away");
    assert.equal(await overlayWindowVisible(program), true, `the window went away (pressed ${pressedWithin} ms after the fade began)`);
    await dictation.release(HOTKEY);
    await cardWhere(page, "the third card to fade out", (c) => !shown(c));
    await until("the window to be hidden", async () => (await overlayWindowVisible(program)) === false);

    // A microphone the system refuses: the error card, whose dismissal hides the window.
    await dictation.micDeny();
    await dictation.press(HOTKEY);
    now = await cardWhere(page, "the error card", (c) => c.classes.includes("ov-error") && shown(c));
    assert.equal(now.status, english("overlay.error.blocked.label"));
    assert.equal(now.body, english("overlay.error.blocked.body"));
    await shot(page, "4-error");
    await dictation.release(HOTKEY);
    await page.getByRole("button", { name: english("overlay.dismiss") }).click();
    await cardWhere(page, "the dismissed card", (c) => !shown(c));
    await until("the window to be hidden", async () => (await overlayWindowVisible(program)) === false);

    // The minimal style: the compact card, its meter and the status beside it.
    await dictation.micAllow();
    await program.call("main", "change_overlay_style_setting", { style: "minimal" });
    await dictation.tone(450);
    await dictation.press(HOTKEY);
    now = await cardWhere(page, "the compact card", (c) => c.classes.includes("ov-compact") && shown(c) && Math.max(...c.bars) > 3);
    assert.deepEqual({ status: now.status, wide: now.classes.includes("wide"), bars: now.bars.length }, { status: english("overlay.status.listening"), wide: false, bars: 5 });
    await shot(page, "5-compact-listening");
    // The stop: the same card, widened, works on the text.
    await dictation.release(HOTKEY);
    now = await cardWhere(page, "the compact card working", (c) => c.status === english("overlay.status.finishing"));
    assert.deepEqual({ compact: now.classes.includes("ov-compact"), wide: now.classes.includes("wide"), spinner: now.spinner }, { compact: true, wide: true, spinner: true });
    await shot(page, "6-compact-finishing");
    await cardWhere(page, "the compact card to fade out", (c) => !shown(c));
    await dictation.silence();

    assert.deepEqual(await overlay.faults(), []);
    await overlay.close();
  } finally {
    await program.stop();
  }
});

// Chinese is written without spaces: a live text longer than the card keeps
// must still show its newest words, not the placeholder.
test("a long dictation in a script without spaces keeps its newest words on the live card", async () => {
  const program = await startProgram({ push_to_talk: true, vad_enabled: false, live_typing: "off" }, { dictation: true });
  try {
    const dictation = simulatedDictation(program);
    const sentence = "病人情况稳定，建议两周后复查血压。";
    const long = sentence.repeat(Math.ceil(2000 / sentence.length));
    await dictation.speech([sentence, long]);
    const overlay = await program.openWindow("recording_overlay", { viewport: { width: 368, height: 196 } });
    await overlay.ready(8);
    // This time the microphone hears a recording, all at once.
    await dictation.press(HOTKEY);
    const folder = mkdtempSync(join(tmpdir(), "murmex-wav-"));
    try {
      writeToneWav(join(folder, "tone.wav"), 3);
      await dictation.wav(join(folder, "tone.wav"));
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
    const now = await cardWhere(overlay.page, "the long text", (c) => shown(c) && (c.solid?.length ?? 0) > sentence.length);
    assert.equal(now.placeholder, null);
    assert.ok(now.solid.length <= 1500 && now.solid.length > 1490, `kept ${now.solid.length} characters`);
    assert.ok(long.endsWith(now.solid));
    await shot(overlay.page, "8-unspaced-script");
    await dictation.release(HOTKEY);
    await cardWhere(overlay.page, "the card to fade out", (c) => !shown(c));
    assert.deepEqual(await overlay.faults(), []);
    await overlay.close();
  } finally {
    await program.stop();
  }
});

// The cards follow the interface language's direction: Hebrew lays them out
// right to left, the brand at the right and the close button at the left.
test("a right-to-left interface language lays the card out right to left", async () => {
  const program = await startProgram({ push_to_talk: true, vad_enabled: false, live_typing: "off", app_language: "he" }, { dictation: true });
  try {
    const dictation = simulatedDictation(program);
    await dictation.speech(["שלום"]);
    const overlay = await program.openWindow("recording_overlay", { viewport: { width: 368, height: 196 } });
    await overlay.ready(8);
    await dictation.press(HOTKEY);
    await cardWhere(overlay.page, "the live card", (c) => c.classes.includes("ov-live") && shown(c));
    const layout = await overlay.page.evaluate(() => {
      const x = (selector) => document.querySelector(selector).getBoundingClientRect().x;
      return {
        direction: getComputedStyle(document.querySelector(".ov-stage")).direction,
        brandRightOfClose: x(".ov-brand") > x(".ov-x"),
      };
    });
    assert.deepEqual(layout, { direction: "rtl", brandRightOfClose: true });
    await shot(overlay.page, "9-right-to-left");
    await dictation.release(HOTKEY);
    await cardWhere(overlay.page, "the card to fade out", (c) => !shown(c));
    assert.deepEqual(await overlay.faults(), []);
    await overlay.close();
  } finally {
    await program.stop();
  }
});

// What the program tells the card besides a dictation's own course: a phrase
// notice on the live card (with the next-field keys when the phrase has
// fields to fill), and a short hint on the compact card, which names the
// missing field once its time is up.
test("phrase notices and hints the program sends show in the cards", async () => {
  const program = await startProgram();
  try {
    const overlay = await program.openWindow("recording_overlay", { viewport: { width: 368, height: 196 } });
    const { page } = overlay;
    await overlay.ready(8);

    await program.emit("show-overlay", "streaming");
    await cardWhere(page, "the live card", (c) => c.classes.includes("ov-live") && shown(c));
    await program.emit("phrase-inserted", { label: "Follow up", fields: 2 });
    let now = await cardWhere(page, "the notice", (c) => c.status === english("overlay.status.phraseInserted"));
    const notice = await page.evaluate(() => ({
      title: document.querySelector(".ov-notice-title")?.textContent,
      sub: document.querySelector(".ov-notice-sub")?.textContent,
      keys: [...document.querySelectorAll(".ov-foot .keycap")].map((key) => key.textContent),
    }));
    assert.deepEqual(notice, {
      title: english("overlay.phrase.inserted").replace("{{label}}", "Follow up"),
      sub: english("overlay.phrase.fields_other").replace("{{count}}", "2"),
      keys: ["Ctrl", "Shift", "]"],
    });
    assert.match(now.foot, new RegExp(`^${english("overlay.phrase.nextField")}`));
    await shot(page, "10-phrase-notice");

    await program.emit("hide-overlay");
    await cardWhere(page, "the live card to fade out", (c) => !shown(c));
    await program.emit("show-overlay", "hint");
    await program.emit("overlay-hint", { key: "reviewApplied", count: 2, ms: 2600 });
    const applied = english("overlay.fieldHint.reviewApplied_other").replace("{{count}}", "2");
    now = await cardWhere(page, "the hint", (c) => shown(c) && c.status === applied);
    assert.deepEqual({ compact: now.classes.includes("ov-compact"), wide: now.classes.includes("wide") }, { compact: true, wide: true });
    assert.equal(await page.locator(".ov-x").count(), 0);
    await shot(page, "11-hint");
    await cardWhere(page, "the hint's time to run out", (c) => c.status === english("overlay.fieldHint.noField"));
    assert.deepEqual(await overlay.faults(), []);
    await overlay.close();
  } finally {
    await program.stop();
  }
});

// Out of sight, a card that has faded out must not keep the page drawing: the
// caret's blink and the spinner stop once the fade is over, and start again
// on the next card.
test("a card that has faded out runs no animation until the next showing", async () => {
  const program = await startProgram();
  try {
    const overlay = await program.openWindow("recording_overlay", { viewport: { width: 368, height: 196 } });
    const { page } = overlay;
    await overlay.ready(8);
    const running = () =>
      page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").map((a) => a.animationName ?? a.transitionProperty));
    for (const [what, state, payload, animation] of [
      ["the live card's caret", "streaming", { committed: "Blood pressure stable", tentative: "" }, "ov-blink"],
      ["the compact card's spinner", "transcribing", null, "spin"],
    ]) {
      await program.emit("show-overlay", state);
      await cardWhere(page, `${what}'s card`, shown);
      // A showing of a new dictation clears the text: the words come after it.
      if (payload) await program.emit("stream-text-event", payload);
      await until(`${what} to run`, async () => (await running()).includes(animation));
      await program.emit("hide-overlay");
      await cardWhere(page, `${what}'s card to leave`, (c) => !shown(c));
      let left;
      await until(`${what} to stop once faded out`, async () => (left = await running()).length === 0).catch((error) => {
        throw new Error(`${error.message}; still running: ${left}`);
      });
    }
    assert.deepEqual(await overlay.faults(), []);
    await overlay.close();
  } finally {
    await program.stop();
  }
});
