// What a misbehaving overlay page could ask of the whole program, asked from
// the recording overlay's and the review overlay's own pages in Chromium
// through the pages' client: the data folder's bytes, a store in place of a
// database, an address, the program's end, the updater. Each is refused by the
// window's grants, nothing in the data folder is moved aside or made a store,
// and a command the page does use still works afterwards (so the program is
// still there to answer).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pageClientScript, startProgram } from "./harness.mjs";

/** The calls no overlay page makes, with the arguments a page would give them. */
function hostileCalls(appData) {
  return [
    ["plugin:fs|read_file", { path: join(appData, "settings_store.json") }],
    ["plugin:store|load", { path: "history.db" }],
    ["plugin:opener|open_url", { url: "https://example.com/" }],
    ["plugin:process|exit", { code: 1 }],
    ["plugin:updater|check", { timeout: 1000 }],
  ];
}

/** What a store let loose on the data folder would leave: files kept aside, its own folder, a database made JSON. */
function storeTraces(appData) {
  const names = readdirSync(appData);
  const traces = names.filter((name) => name.includes(".unreadable-") || name === "page_stores");
  const history = join(appData, "history.db");
  if (!readFileSync(history).subarray(0, 16).equals(Buffer.from("SQLite format 3\0", "latin1"))) traces.push("history.db is no database");
  return traces;
}

const OVERLAYS = {
  recording_overlay: {
    viewport: { width: 368, height: 196 },
    uses: ["plugin:window|hide", { label: "recording_overlay" }],
  },
  review_overlay: {
    viewport: { width: 420, height: 480 },
    uses: ["plugin:window|set_size", { label: "review_overlay", value: { Logical: { width: 420, height: 240 } } }],
  },
};

let program;
let client;
before(async () => {
  [program, client] = await Promise.all([startProgram(), pageClientScript()]);
});
after(async () => {
  await program?.stop();
});

describe("the overlays' grants", () => {
  for (const [label, { viewport, uses }] of Object.entries(OVERLAYS)) {
    it(`the ${label} page is refused what it never calls and keeps what it does`, async () => {
      const overlay = await program.openWindow(label, { viewport });
      try {
        const { page } = overlay;
        await page.waitForLoadState("load");
        await page.evaluate(client);
        const outcome = (call) =>
          page.evaluate(([command, args]) => window.__client.invoke(command, args).then(
            (reply) => ({ reply: reply ?? null }),
            (error) => ({ refused: String(error) }),
          ), call);
        for (const call of hostileCalls(program.appData))
          assert.deepEqual(await outcome(call), { refused: `Command ${call[0]} not allowed by ACL` }, call[0]);
        assert.deepEqual(await outcome(uses), { reply: null }, uses[0]);
        assert.deepEqual(storeTraces(program.appData), []);
        assert.deepEqual(await overlay.faults(), [], "console errors or policy violations");
      } finally {
        await overlay.close();
      }
    });
  }
});
