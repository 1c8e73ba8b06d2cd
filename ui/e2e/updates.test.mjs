// Updates, and the Advanced and Debug pages, in Chromium against the whole
// program. The update server is the test's own: HTTPS on loopback with a
// certificate of a CA made here, reached under the product's real update host
// name, and its packages signed with a minisign key pair made here, which the
// program is told to trust. A good package is downloaded with progress and
// handed to the (simulated) installer; a tampered one is refused and the page
// says so. No scenario may log an error or break the page's policy.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assertAccessible } from "./accessibility.mjs";
import { english, startProgram, until } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const SHOTS = process.env.MURMEX_SCREENSHOTS ?? join(here, "..", "..", "build", "dev", "ui", "e2e", "screenshots");
const HOST = "releases.murmex.app";
const VERSION = "99.1.0";
const SETUP = `Murmex-${VERSION}-setup.exe`;

const b64 = (bytes) => Buffer.from(bytes).toString("base64");

/** A minisign key pair: the public-key file as the updater's configuration carries it, and a signer. */
function minisignKeys() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const id = randomBytes(8);
  const keyFile = `untrusted comment: minisign public key of the test\n${b64(Buffer.concat([Buffer.from("Ed"), id, raw]))}\n`;
  return {
    pubkey: b64(keyFile),
    /** The signature file of `data` (BLAKE2b-512 prehashed), Base64-encoded as manifests carry it. */
    sign(data) {
      const signature = sign(null, createHash("blake2b512").update(data).digest(), privateKey);
      const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${SETUP}`;
      const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
      const file = `untrusted comment: signature from the test\n${b64(Buffer.concat([Buffer.from("ED"), id, signature]))}\ntrusted comment: ${comment}\n${b64(global)}\n`;
      return b64(file);
    },
  };
}

/** A test CA and a certificate for the update host, made with openssl. */
function certificates(dir) {
  const run = (...args) => execFileSync("openssl", args, { cwd: dir, stdio: "pipe" });
  run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
    "-days", "2", "-subj", "/CN=Murmex update test CA", "-addext", "basicConstraints=critical,CA:TRUE",
    "-addext", "keyUsage=critical,keyCertSign,cRLSign");
  run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "host.key", "-out", "host.csr",
    "-subj", `/CN=${HOST}`);
  writeFileSync(join(dir, "host.ext"), `subjectAltName=DNS:${HOST}\nextendedKeyUsage=serverAuth\n`);
  run("x509", "-req", "-in", "host.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "host.pem", "-days", "2",
    "-extfile", "host.ext");
  return { ca: join(dir, "ca.pem"), key: readFileSync(join(dir, "host.key")), cert: readFileSync(join(dir, "host.pem")) };
}

const dir = mkdtempSync(join(tmpdir(), "murmex-updates-"));
const keys = minisignKeys();
const tls = certificates(dir);
const good = randomBytes(400_000);
const served = { manifest: null, setup: good };
const server = createServer({ key: tls.key, cert: tls.cert }, (request, response) => {
  if (request.url === "/updates/murmex/latest.json" && served.manifest) {
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(JSON.stringify(served.manifest));
  } else if (request.url === `/download/${SETUP}`) {
    response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": served.setup.length });
    // In pieces, so the download reports its progress more than once.
    for (let at = 0; at < served.setup.length; at += 50_000) response.write(served.setup.subarray(at, at + 50_000));
    response.end();
  } else {
    response.writeHead(404).end();
  }
});

function offer(signedBytes) {
  served.manifest = {
    version: VERSION,
    notes: "Faster start-up.\nA clearer overlay.",
    pub_date: "2026-12-01T10:00:00Z",
    brand: "murmex",
    platforms: { "windows-x86_64": { url: `https://${HOST}/download/${SETUP}`, signature: keys.sign(signedBytes) } },
  };
}

before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
});
after(async () => {
  await new Promise((resolve) => server.close(resolve));
  rmSync(dir, { recursive: true, force: true });
});

/** The program with the test's update server and key, and its main window; `scenario` runs on both, which must stay clean. */
async function withProgram(settings, scenario) {
  const program = await startProgram(
    { update_checks_enabled: true, ...settings },
    { args: ["--updater-key", keys.pubkey, "--trust", tls.ca, "--connect", `${HOST}=${server.address().port}`] },
  );
  const main = await program.openMain({ viewport: { width: 1100, height: 760 } });
  try {
    await main.page.locator(".sidebar").waitFor();
    await scenario(program, main);
    assert.deepEqual(await main.faults(), [], "console errors or policy violations");
  } finally {
    await main.close();
    await program.stop();
  }
}

// A record of the current layout keeps its choice to check for updates.
const CHECKS_OFF = { update_checks_enabled: false, settings_schema_version: 2 };

/** A picture of the whole current page: the window made as tall as its content for the moment. */
async function wholePage(page, name) {
  const size = page.viewportSize();
  const height = await page.locator("main").evaluate((element) => element.scrollHeight + 60);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await page.screenshot({ path: join(SHOTS, name) });
  await page.setViewportSize(size);
}

const controlText = (page) => page.locator("[data-update-control]").first().textContent();

describe("updates", () => {
  it("offers a newer version, downloads it with progress, verifies it and installs it", async () => {
    offer(good);
    await withProgram({}, async (program, { page, seen }) => {
      await until("the offer in the sidebar", async () => (await controlText(page)) === `Update available: v${VERSION}`);
      await page.screenshot({ path: join(SHOTS, "update-offer-sidebar.png") });
      await page.locator("[data-update-control] button").click();
      const dialog = page.locator('[role="dialog"]');
      await dialog.waitFor();
      assert.equal(await dialog.locator("h2, .modal-title").first().textContent(), `Install Murmex v${VERSION}?`);
      assert.match(await dialog.textContent(), /Faster start-up\.\nA clearer overlay\./);
      await page.screenshot({ path: join(SHOTS, "update-offer-dialog.png") });
      await assertAccessible(page, "the update offer");

      const mark = seen.calls.length;
      await page.locator("[data-update-install]").click();
      await until("the package at the installer", () => program.output().find((line) => line.startsWith("update installed")));
      assert.ok(program.output().includes(`update installed ${SETUP} ${VERSION} ${good.length}`), program.output().join("\n"));
      // The program restarts into the new version once the installer has it.
      const restart = await until("the restart", () => seen.calls.slice(mark).find((call) => call.command === "plugin:process|restart"));
      assert.equal(await restart.reply, "ok");
      const install = seen.calls.slice(mark).find((call) => call.command === "plugin:updater|download_and_install");
      assert.equal(await install.reply, "ok");
      assert.ok(await page.locator(".update-control-status").count() === 0);
    });
  });

  it("refuses a tampered package, installs nothing and says the update did not install", async () => {
    const tampered = Buffer.from(good);
    tampered[1234] ^= 0x20;
    offer(good);
    served.setup = tampered;
    try {
      await withProgram({}, async (program, { page, seen }) => {
        await until("the offer in the sidebar", async () => (await controlText(page)) === `Update available: v${VERSION}`);
        await page.locator("[data-update-control] button").click();
        await page.locator("[data-update-install]").click();
        const status = page.locator('.update-control-status[role="status"]');
        await status.waitFor();
        assert.equal(await status.textContent(), english("footer.updateInstallFailed"));
        await page.screenshot({ path: join(SHOTS, "update-refused.png") });
        const install = seen.calls.find((call) => call.command === "plugin:updater|download_and_install");
        assert.equal(await install.reply, "error");
        await until("the page's note of the failure", () => seen.warnings.some((w) => w.startsWith("Failed to install update:")));
        assert.ok(seen.warnings.some((w) => w.includes("the signature does not match the update package")), seen.warnings.join("\n"));
        assert.equal(program.output().filter((line) => line.startsWith("update installed")).length, 0);
        assert.equal(seen.calls.filter((call) => call.command === "plugin:process|restart").length, 0);
        // Still offered: the user can try again later.
        assert.equal(await page.locator("[data-update-control] button").textContent(), `Update available: v${VERSION}`);
      });
    } finally {
      served.setup = good;
    }
  });

  it("answers a check the tray asks for with a passing up-to-date note, and none while checks are off", async () => {
    offer(good);
    served.manifest.version = "0.0.1";
    await withProgram({}, async (program, { page, seen }) => {
      // A check asked for while another runs is dropped: the one at start ends first.
      const first = await until("the check at start", () => seen.calls.find((call) => call.command === "plugin:updater|check"));
      assert.equal(await first.reply, "ok");
      await until("the tray's checks heard", () => seen.calls.some((call) => call.command === "plugin:event|listen" && call.args.event === "check-for-updates"));
      assert.equal(await page.locator("[data-update-control]").count(), 0);
      await program.call("main", "trigger_update_check");
      await until("the up-to-date note", async () => (await page.locator("[data-update-control]").count()) === 1 && (await controlText(page)) === english("footer.upToDate"));
      await until("the note to pass", async () => (await page.locator("[data-update-control]").count()) === 0);
    });
    const listensForChecks = (seen) =>
      seen.calls.some((call) => call.command === "plugin:event|listen" && call.args.event === "check-for-updates");
    await withProgram(CHECKS_OFF, async (program, { page, seen }) => {
      // The settings are in once the release-note check asks for the version, in the same pass.
      await until("the loaded settings", () => seen.calls.some((call) => call.command === "plugin:app|version"));
      assert.equal(listensForChecks(seen), false);
      await program.call("main", "trigger_update_check");
      assert.equal(seen.calls.filter((call) => call.command === "plugin:updater|check").length, 0);
      assert.equal(await page.locator("[data-update-control]").count(), 0);
    });
  });

  it("ignores a manifest whose setup program is not the product's own", async () => {
    offer(good);
    served.manifest.platforms["windows-x86_64"].url = `https://${HOST}/download/Murmex-${VERSION}-offline-setup.exe`;
    await withProgram({}, async (_program, { page, seen }) => {
      await until("the ignored manifest", () => seen.warnings.some((w) => w.startsWith("Ignoring an update manifest that is not for this app")));
      // Quiet in the sidebar: nothing to say.
      assert.equal(await page.locator("[data-update-control]").count(), 0);
    });
  });
});

describe("advanced and debug pages", () => {
  it("shows the Advanced page, adds a custom word, and keeps the stored unload time when the program refuses a new one", async () => {
    await withProgram({ ...CHECKS_OFF, experimental_enabled: true, custom_words: ["ibuprofen"] }, async (program, { page, seen }) => {
      await page.locator('.sidebar-entry[data-section="advanced"]').click();
      await page.locator("main h1").waitFor();
      assert.equal(await page.locator("main h1").textContent(), english("settings.pages.advanced.title"));

      const field = page.getByPlaceholder(english("settings.advanced.customWords.placeholder"));
      await field.fill("  Hemoglobin  ");
      await field.press("Enter");
      await until("the new chip", async () => (await page.locator(".adv-chip").count()) === 2);
      assert.deepEqual((await program.call("main", "get_app_settings")).custom_words, ["ibuprofen", "Hemoglobin"]);
      await field.fill("ibuprofen");
      await field.press("Enter");
      await page.locator('.toast[data-kind="error"]').waitFor();
      assert.equal(await page.locator(".toast-title").first().textContent(), '"ibuprofen" already exists');
      assert.deepEqual((await program.call("main", "get_app_settings")).custom_words, ["ibuprofen", "Hemoglobin"]);

      // Its name is the setting's title followed by the time chosen.
      const unload = page.getByRole("combobox", { name: english("settings.advanced.modelUnload.title") });
      const before = await unload.textContent();
      await program.refuse("set_model_unload_timeout");
      await unload.click();
      await page.getByRole("option", { name: english("settings.advanced.modelUnload.options.hour1") }).click();
      await until("the refused call's answer", async () => {
        const call = seen.calls.find((c) => c.command === "set_model_unload_timeout");
        return call && (await call.reply) === "error";
      });
      await until("the page's note of the refusal", () => seen.warnings.some((w) => w.startsWith("Failed to update model unload timeout:")));
      assert.equal(await unload.textContent(), before);
      await program.refuse("set_model_unload_timeout", false);
      await unload.click();
      await page.getByRole("option", { name: english("settings.advanced.modelUnload.options.hour1") }).click();
      await until("the stored unload time", async () => (await program.call("main", "get_app_settings")).model_unload_timeout === "hour1");
      await until("the shown unload time", async () => (await unload.textContent()) === english("settings.advanced.modelUnload.options.hour1"));

      await wholePage(page, "advanced.png");
    });
  });

  it("shows the Debug page and previews the release note without marking it seen", async () => {
    await withProgram({ ...CHECKS_OFF, debug_mode: true }, async (program, { page }) => {
      await page.locator('.sidebar-entry[data-section="debug"]').click();
      assert.equal(await page.locator("main h1").textContent(), english("settings.pages.debug.title"));
      assert.equal(await page.locator("[data-log-count]").textContent(), "0 lines");
      await wholePage(page, "debug.png");
      await assertAccessible(page, "the debug page");

      await page.getByRole("button", { name: english("settings.debug.whatsNewPreview.button"), exact: true }).click();
      const dialog = page.locator('[role="dialog"]');
      await dialog.waitFor();
      assert.match(await dialog.textContent(), /New in Murmex v0\.9\.0/);
      assert.equal(await dialog.locator(".md-heading").first().textContent(), "Welcome to Murmex");
      assert.equal(await dialog.locator("li strong").count(), 5);
      await page.screenshot({ path: join(SHOTS, "whats-new-preview.png") });
      await assertAccessible(page, "the release note");
      await dialog.getByRole("button", { name: english("common.close") }).last().click();
      await dialog.waitFor({ state: "detached" });
      assert.equal((await program.call("main", "get_app_settings")).whats_new_last_seen_version, "99.0.0");
    });
  });

  it("shows the release note once after an update and stores its version when dismissed", async () => {
    await withProgram({ ...CHECKS_OFF, whats_new_last_seen_version: "" }, async (program, { page }) => {
      const dialog = page.locator('[role="dialog"]');
      await dialog.waitFor();
      assert.match(await dialog.textContent(), /New in Murmex v0\.9\.0/);
      await dialog.getByRole("button", { name: english("common.close") }).last().click();
      await until("the stored note version", async () => (await program.call("main", "get_app_settings")).whats_new_last_seen_version === "0.9.0");
      await dialog.waitFor({ state: "detached" });
    });
  });

  it("keeps the release note out of the compact bar and the mini window, shows it back in the full window, and once dismissed never again", async () => {
    const program = await startProgram(CHECKS_OFF);
    const modes = [
      { small: "compact", strip: ".compact-strip", other: "mini", otherStrip: ".mini-strip" },
      { small: "mini", strip: ".mini-strip", other: "bar", otherStrip: ".compact-strip" },
    ];
    try {
      for (const { small, strip, other, otherStrip } of modes) {
        await program.call("main", "change_whats_new_last_seen_version_setting", { version: "99.0.0" });
        const main = await program.openMain();
        try {
          const { page, seen } = main;
          // Every dialog that comes into the page, with the view mode it came in.
          await page.evaluate(() => {
            window.__dialogs = [];
            new MutationObserver(() => {
              for (const dialog of document.querySelectorAll('[role="dialog"]')) {
                if (dialog.__counted) continue;
                dialog.__counted = true;
                window.__dialogs.push(document.querySelector(".root").className);
              }
            }).observe(document.body, { childList: true, subtree: true });
          });
          await page.locator(".sidebar").waitFor();
          await page.locator('[data-window="compact"]').click();
          if (small === "mini") await page.locator('[data-window="mini"]').click();
          await page.locator(strip).waitFor();

          // An update came while the window was small: the note is due, and
          // a model change makes the page read the settings again.
          await program.call("main", "change_whats_new_last_seen_version_setting", { version: "" });
          const mark = seen.calls.length;
          await program.emit("model-state-changed", { event_type: "unloaded", model_id: "none", model_name: "None", error: null });
          const read = await until("the settings read again", () => seen.calls.slice(mark).find((call) => call.command === "get_app_settings"));
          assert.equal(await read.reply, "ok");
          // At least four window calls one after another in the other small
          // shape give a note asked for meanwhile the time to come up; a loaded
          // machine may see the shape asked for again, and every call must pass.
          const shaped = seen.calls.length;
          await page.locator(`[data-window="${other}"]`).click();
          await page.locator(otherStrip).waitFor();
          const calls = await until("the window calls", () => main.windowCalls(shaped).length >= 4 && main.windowCalls(shaped));
          const replies = await Promise.all(calls.map((call) => call.reply));
          assert.ok(replies.length >= 4, `four window calls at least, not ${replies.length}`);
          assert.deepEqual(replies, replies.map(() => "ok"));
          assert.equal(await page.locator('[role="dialog"]').count(), 0, `no note in the ${small} window`);

          await page.locator('[data-window="full"]').click();
          const dialog = page.locator('[role="dialog"]');
          await dialog.waitFor();
          assert.match(await dialog.textContent(), /New in Murmex v0\.9\.0/);
          assert.deepEqual(await page.evaluate(() => window.__dialogs), ["root root-full"]);

          // Dismissed while the program cannot store it: the note stays away
          // for the page's life, also when the full window comes back.
          await program.refuse("change_whats_new_last_seen_version_setting");
          try {
            await dialog.getByRole("button", { name: english("common.close") }).last().click();
            await dialog.waitFor({ state: "detached" });
            await until("the refused store", () => seen.warnings.some((w) => w.startsWith("Failed to update setting whats_new_last_seen_version:")));
            await page.locator('[data-window="compact"]').click();
            await page.locator(".compact-strip").waitFor();
            const back = seen.calls.length;
            await page.locator('[data-window="full"]').click();
            const asked = await until("the version asked again", () => seen.calls.slice(back).find((call) => call.command === "plugin:app|version"));
            await asked.reply;
            // A frame after the answer: a note it brought up would be drawn by now.
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
            assert.equal(await dialog.count(), 0, "the dismissed note stays away");
          } finally {
            await program.refuse("change_whats_new_last_seen_version_setting", false);
          }
          assert.deepEqual(await main.faults(), [], "console errors or policy violations");
        } finally {
          await main.close();
        }
      }
    } finally {
      await program.stop();
    }
  });
});
