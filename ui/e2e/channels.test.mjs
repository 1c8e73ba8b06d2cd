// A channel end to end in Chromium: the pages' own client (its channel and
// call, bundled from the sources as the pages carry them) asks the whole
// program, through the loopback host, to watch a folder of its real data
// folder; the changes made there stream to the page over the window's event
// stream, arrive in the order they were made, and the unwatch ends the
// channel, which lets its callback go.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { pageClientScript, startProgram, until } from "./harness.mjs";

let program;
let client;
before(async () => {
  [program, client] = await Promise.all([startProgram(), pageClientScript()]);
});
after(async () => {
  await program?.stop();
});

describe("channels", () => {
  it("a file watch streams the changes of the data folder to the page in order, and its end closes the channel", async () => {
    const notes = join(program.appData, "notes");
    mkdirSync(notes, { recursive: true });
    const main = await program.openMain();
    try {
      const { page } = main;
      await page.locator(".sidebar").waitFor();
      await page.evaluate(client);
      const { id, rid } = await page.evaluate(async () => {
        const { Channel, invoke } = window.__client;
        window.__changes = [];
        const channel = new Channel((change) => window.__changes.push(change));
        const rid = await invoke("plugin:fs|watch", {
          paths: ["notes"],
          options: { baseDir: "AppData", recursive: false },
          onEvent: channel,
        });
        return { id: channel.id, rid };
      });

      const names = ["1.txt", "2.txt", "3.txt"];
      for (const name of names) writeFileSync(join(notes, name), `note ${name}`);
      const changes = await until("a change of the last note", async () => {
        const seen = await page.evaluate(() => window.__changes);
        return seen.some((change) => change.paths.some((path) => path.endsWith("3.txt"))) && seen;
      });
      // Every change names one note, and the notes come in the order they were written.
      const named = changes.map((change) => basename(change.paths[0]));
      assert.deepEqual([...new Set(named)], names, JSON.stringify(changes));
      assert.deepEqual(named, [...named].sort(), JSON.stringify(changes));
      assert.ok(changes.some((change) => change.type?.create?.kind === "file"), JSON.stringify(changes));

      await page.evaluate((rid) => window.__client.invoke("plugin:fs|unwatch", { rid }), rid);
      await until("the channel's end", () => page.evaluate((id) => window.__client.channelById(id) === undefined, id));
      assert.deepEqual(await main.faults(), [], "console errors or policy violations");
    } finally {
      await main.close();
    }
  });
});
