// The recording overlay's page against the least page that paints on an
// event, in one run: time from the program sending an event to the frame
// that shows it, in headless Chromium.
//
//   (a) "show-overlay": the overlay's card shown (it reads the settings and
//       aligns its language first); the least page writes the state. Twice
//       a round: sent at once after a hide, while the old card still fades
//       (a new dictation straight after the last), and sent once the
//       program would have hidden the window (300 ms after the hide).
//   (b) "stream-text-event" on a live card: the committed text shown; the
//       least page writes the text.
//   (c) for scale: one command's round trip from the least page, for the
//       settings read (get_app_settings, which (a) needs once on the
//       overlay's side) and for a command with nothing to do (is_portable:
//       the road alone).
//
// The whole program runs on the simulated desktop behind the loopback page
// host; both pages are open at once and hear every event through the same
// host, so each round times both on the same event. The page host sends the
// event on the road the program's own events take (its "emit" line), timed
// from just before the line is written; the frame is timed at the start of the
// first animation frame after the page's document shows the change (the
// frame that paints it). Both clocks are the system's wall clock.
//
// Usage: node bench/overlay_event_paint.mjs [ROUNDS]      (default 40)
// Needs: cmake --build --preset dev --target murmex_pagehost_exe
//        (MURMEX_BUILD names another build tree than build/dev, e.g.
//        build/release after the same target there; MURMEX_PAGEHOST names
//        the page host program itself), headless Chromium (CHROMIUM,
//        default /usr/bin/chromium) and ui/node_modules (scripts/setup).
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const build = process.env.MURMEX_BUILD ?? join(root, "build", "dev");
process.env.MURMEX_PAGEHOST ??= join(build, "app", "murmex_pagehost");
const rounds = Number(process.argv[2] ?? 40);
const { startProgram } = await import(join(root, "ui", "e2e", "harness.mjs"));

// The least page: registers its two listeners as the pages' client does and
// writes what it hears into the document.
const LEAST_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>least</title></head>
<body><p id="state"></p><p id="text"></p><script type="module">
const key = new URLSearchParams(location.search).get("window");
const call = (command, args) => fetch("/ipc/invoke", { method: "POST", body: JSON.stringify(args),
  headers: { "Content-Type": "application/json", "Murmex-Command": command, "Murmex-Window": key } });
const stream = new EventSource("/ipc/events?window=" + encodeURIComponent(key));
const on = (event, write) => {
  stream.addEventListener(event, (message) => write(JSON.parse(message.data)));
  return call("plugin:event|listen", { event, target: { kind: "Any" }, handler: 1 });
};
await on("show-overlay", (state) => (document.getElementById("state").textContent = state));
await on("hide-overlay", () => (document.getElementById("state").textContent = ""));
await on("stream-text-event", (event) => (document.getElementById("text").textContent = event.committed));
document.body.dataset.ready = "yes";
</script></body></html>`;

// In each page: the wall-clock time of the frame after the document first matches a check.
function installFrameClock(page) {
  return page.evaluate(() => {
    window.__frameWhen = (check) =>
      new Promise((resolve) => {
        const done = () => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()));
        if (check()) return done();
        const observer = new MutationObserver(() => {
          if (!check()) return;
          observer.disconnect();
          done();
        });
        observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      });
  });
}

const program = await startProgram();
try {
  const overlay = await program.openWindow("recording_overlay", { viewport: { width: 368, height: 196 } });
  await overlay.ready(8);
  // The least page under the main window's key, in a context of its own.
  const least = await program.openMain();
  const leastUrl = new URL(least.page.url());
  leastUrl.pathname = "/least-page.html";
  await least.page.route("**/least-page.html*", (route) => route.fulfill({ contentType: "text/html", body: LEAST_PAGE }));
  await least.page.goto(leastUrl.href);
  await least.page.waitForFunction(() => document.body.dataset.ready === "yes");
  // While a route is set, every request of the page goes through this
  // process first; the least page's calls must take the road the overlay's do.
  await least.page.unrouteAll();
  await installFrameClock(overlay.page);
  await installFrameClock(least.page);

  const send = (event, payload) => program.emit(event, payload);
  const now = () => performance.timeOrigin + performance.now();
  // Sends the event and resolves with each page's time from the send to its frame.
  const timed = async (event, payload, overlayCheck, leastCheck) => {
    const overlayFrame = overlay.page.evaluate(`window.__frameWhen(() => ${overlayCheck})`);
    const leastFrame = least.page.evaluate(`window.__frameWhen(() => ${leastCheck})`);
    // Both pages watch before the event leaves.
    await Promise.all([overlay.page.evaluate("0"), least.page.evaluate("0")]);
    const sent = now();
    await send(event, payload);
    const [o, l] = await Promise.all([overlayFrame, leastFrame]);
    return { overlay: o - sent, least: l - sent };
  };
  const cardShown = (kind) => `!!document.querySelector(".ov-card.${kind}:not(.leaving)")`;

  const show = { overlay: [], least: [] };
  const showHidden = { overlay: [], least: [] };
  const text = { overlay: [], least: [] };
  const roundTrips = { get_app_settings: [], is_portable: [] };
  const roundTrip = (command) =>
    least.page.evaluate(async (command) => {
      const key = new URLSearchParams(location.search).get("window");
      const start = performance.now();
      await fetch("/ipc/invoke", { method: "POST", body: "{}",
        headers: { "Content-Type": "application/json", "Murmex-Command": command, "Murmex-Window": key } }).then((r) => r.json());
      return performance.now() - start;
    }, command);
  // Hides both pages' cards, waits `ms`, then times the next showing.
  const showAfter = async (ms) => {
    await send("hide-overlay", null);
    await overlay.page.waitForSelector(".ov-card.leaving");
    await least.page.waitForFunction(() => document.getElementById("state").textContent === "");
    if (ms) await new Promise((resolve) => setTimeout(resolve, ms));
    return timed("show-overlay", "streaming", cardShown("ov-live"), `document.getElementById("state").textContent === "streaming"`);
  };
  for (let round = -3; round < rounds; ++round) {
    // (a) hidden, then shown again at once, within the old card's fade.
    const shown = await showAfter(0);
    // (b) a new committed text on the live card.
    const words = `Round ${round} blood pressure stable`;
    const check = JSON.stringify(words);
    const wrote = await timed(
      "stream-text-event",
      { committed: words, tentative: "" },
      `document.querySelector(".ov-solid")?.textContent === ${check}`,
      `document.getElementById("text").textContent === ${check}`,
    );
    // (a) again, once the program would have hidden the window after the fade.
    const shownHidden = await showAfter(300);
    const trips = { get_app_settings: await roundTrip("get_app_settings"), is_portable: await roundTrip("is_portable") };
    if (round < 0) continue; // the first rounds warm the pages up
    for (const [command, trip] of Object.entries(trips)) roundTrips[command].push(trip);
    for (const [into, from] of [[show, shown], [showHidden, shownHidden], [text, wrote]]) {
      into.overlay.push(from.overlay);
      into.least.push(from.least);
    }
  }
  const faults = [...(await overlay.faults())];
  if (faults.length) throw new Error(`the overlay page reported: ${faults.join("; ")}`);

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const p90 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.9)];
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`Event sent to the frame that shows it, headless Chromium, ${rounds} rounds (median, 90th percentile):`);
  for (const [name, figures] of [
    ["show-overlay, within the old card's fade", show],
    ["show-overlay, after the window was hidden", showHidden],
    ["stream-text-event", text],
  ]) {
    const o = median(figures.overlay);
    const l = median(figures.least);
    console.log(`  ${name}:`);
    console.log(`    recording overlay: ${ms(o)} (${ms(p90(figures.overlay))})`);
    console.log(`    least page:        ${ms(l)} (${ms(p90(figures.least))})`);
    console.log(`    difference ${ms(o - l)}, ratio ${(o / l).toFixed(2)}`);
  }
  for (const [command, trips] of Object.entries(roundTrips))
    console.log(`  one ${command} round trip from the least page: ${ms(median(trips))} (${ms(p90(trips))})`);
  await overlay.close();
  await least.close();
} finally {
  await program.stop();
}
