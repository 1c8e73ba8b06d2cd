// The first run in Chromium against the whole program: a new user passes the
// microphone step, the default speech model downloads from the host's
// loopback model server (held halfway, so the progress can be seen), and the
// working window opens with the model in use. Then the speech-model section
// of the Advanced page: a model file the user adds is found by a rescan,
// chosen, and the built-in model chosen back. Offline, a model placed by hand
// before the first start is offered when the download fails. No scenario may log an error or
// break the page's policy.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assertAccessible } from "./accessibility.mjs";
import { english, startProgram, until } from "./harness.mjs";

const SHOTS = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "build", "dev", "app", "first_run");
mkdirSync(SHOTS, { recursive: true });
const shoot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

// Big enough that the paced transfer takes a few seconds, small enough for a test.
const MODEL_BYTES = 6_000_000;

let program;
let main;
before(async () => {
  program = await startProgram({ onboarding_completed: false }, { defaultModelBytes: MODEL_BYTES });
  await program.refuse("download_default_model");
  main = await program.openMain();
});
after(async () => {
  await main?.close();
  await program?.stop();
});

const text = (page, selector) => page.locator(selector).first().textContent();

describe("first run", () => {
  it("downloads the default model with its progress shown, then opens the working window on it", async () => {
    const { page, seen } = main;
    // The first try is refused (from the start, see above): the error panel
    // names the server's host and the error, and Retry starts again.
    // The simulated desktop allows the microphone; the step finishes by itself, or offers to go on without one.
    const next = await until("the setup step or the microphone problem", async () => {
      if (await page.locator(".first-run[data-phase]").count()) return "setup";
      if (await page.locator('[data-problem="noDevice"]').count()) return "noDevice";
      return null;
    });
    if (next === "noDevice") {
      await shoot(page, "no_microphone");
      await page.getByRole("button", { name: english("onboarding.permissions.windows.continueAnyway") }).click();
    }

    const retry = page.getByRole("button", { name: english("onboarding.setup.retry") });
    await retry.waitFor();
    assert.equal(await text(page, ".first-run-alert-title"), english("onboarding.setup.errorTitle"));
    assert.match(await text(page, ".first-run-alert p"), /block downloads from 127\.0\.0\.1:\d+\./);
    assert.equal(await text(page, ".first-run-error"), "Command download_default_model refused by the test");
    await shoot(page, "setup_error");
    await assertAccessible(page, "the failed setup");
    await program.refuse("download_default_model", false);
    await retry.click();

    // Halfway the server holds the transfer: the bar, the byte counts and the speed stand still there.
    const bar = page.locator(".setup-track[role=progressbar]");
    await page.locator(".setup-speed").waitFor();
    let last = -1;
    await until("the transfer to stand at its halfway hold", async () => {
      const now = Number(await bar.getAttribute("aria-valuenow"));
      const still = now === last && now > 0;
      last = now;
      if (!still) await new Promise((resolve) => setTimeout(resolve, 700));
      return still;
    });
    assert.ok(last <= 50, `${last} % before the hold`);
    assert.equal(await text(page, ".first-run-title"), "Setting up speech recognition — one-time 100 MB download");
    // The bar is named by that title: a reader hears what is downloading.
    assert.equal(await page.getByRole("progressbar", { name: "Setting up speech recognition — one-time 100 MB download", exact: true }).count(), 1);
    assert.match(await text(page, ".setup-done"), /^[1-3] MB of 6 MB$/);
    assert.match(await text(page, ".setup-speed"), /^\d+\.\d MB\/s · about (\d+ s|…) left$/);
    assert.equal(await text(page, ".setup-note"), english("onboarding.setup.resumeNote"));
    assert.equal(await page.locator(".first-run[data-phase]").getAttribute("data-phase"), "downloading");
    await shoot(page, "setup_mid_download");
    await assertAccessible(page, "the download");

    // The model arrives but cannot be taken into use at first; Retry finds it installed and starts it.
    await program.refuse("set_active_model");
    await program.releaseDefaultModel();
    await until("the activation failure", async () => (await page.locator(".first-run-error").count()) > 0, 30000);
    assert.equal(await text(page, ".first-run-alert-title"), english("onboarding.setup.errorTitle"));
    assert.equal(await text(page, ".first-run-error"), english("onboarding.setup.activateFailed"));
    await program.refuse("set_active_model", false);
    await retry.click();
    await page.locator(".sidebar").waitFor({ timeout: 30000 });
    await page.locator('.speech-status[data-kind="ready"]').waitFor();
    await shoot(page, "setup_done");

    const commands = seen.calls.map((call) => call.command);
    for (const command of ["download_default_model", "set_active_model", "initialize_input_synthesis", "initialize_shortcuts"])
      assert.ok(commands.includes(command), command);
    // The refused start and the retry; the second Retry found the model installed and did not download again.
    assert.equal(commands.filter((command) => command === "download_default_model").length, 2);
    // The downloaded model is the one in use, and the first run is over for good.
    const current = await program.call("main", "get_current_model");
    const info = await program.call("main", "get_model_info", { modelId: current });
    assert.equal(info.is_downloaded, true);
    assert.equal((await program.call("main", "get_app_settings")).onboarding_completed, true);
    assert.deepEqual(await main.faults(), [], "console errors or policy violations");
  });

  it("chooses a model the user added, and goes back to the built-in one", async () => {
    const { page } = main;
    const builtIn = await program.call("main", "get_current_model");
    await page.locator('.sidebar-entry[data-section="advanced"]').click();
    await page.locator("#speech-model").waitFor();
    const currentName = () => text(page, ".speech-model-current-name");
    const switchBack = page.getByRole("button", { name: english("settings.speechModel.switchBack") });
    assert.equal(await currentName(), english("settings.speechModel.builtInName"));
    // With the built-in model in use the catalog starts closed and no way back is offered.
    assert.equal(await page.locator(".speech-model-catalog").count(), 0);
    assert.equal(await switchBack.count(), 0);

    writeFileSync(join(program.appData, "models", "ward-dictation.gguf"), speechModel("parakeet"));
    // A file's name is shown as it is, never read as markup.
    writeFileSync(join(program.appData, "models", "<img src=x onerror=alert(1)>.bin"), "not a model");
    await page.locator('[data-action="rescan"]').click();
    const toggle = page.locator(".speech-model-toggle");
    await toggle.click();
    assert.equal(await toggle.getAttribute("aria-expanded"), "true");
    const card = page.locator('.model-card[data-model="ward-dictation"]');
    await card.waitFor();
    assert.match(await card.getAttribute("class"), /model-card-available/);
    assert.equal(await card.locator(".model-badge").textContent(), english("modelSelector.custom"));
    const marked = (await program.call("main", "get_available_models")).find((m) => m.is_custom && m.name.startsWith("<img"));
    assert.ok(marked, "the file with markup in its name is listed");
    assert.equal(await page.locator(`.model-card[data-model="${marked.id}"] .model-card-name`).textContent(), marked.name);
    assert.equal(await page.locator(".speech-model-catalog img").count(), 0);
    await shoot(page, "selector_catalog");

    // A choice the program refuses leaves the built-in model showing, as it stays in use.
    await program.refuse("set_active_model");
    await card.click();
    await until("the refused choice to settle", async () => !(await card.getAttribute("class")).includes("switching"));
    assert.match(await card.getAttribute("class"), /model-card-available/);
    assert.equal(await currentName(), english("settings.speechModel.builtInName"));
    await program.refuse("set_active_model", false);

    await card.click();
    await page.locator('.model-card[data-model="ward-dictation"].model-card-active').waitFor();
    assert.equal(await program.call("main", "get_current_model"), "ward-dictation");
    assert.equal(await currentName(), "Ward Dictation");
    await switchBack.waitFor();
    await shoot(page, "selector_custom_active");

    await switchBack.click();
    await until("the built-in model back in use", async () => (await currentName()) === english("settings.speechModel.builtInName"));
    assert.equal(await program.call("main", "get_current_model"), builtIn);
    assert.equal(await switchBack.count(), 0);
    assert.deepEqual(await main.faults(), [], "console errors or policy violations");
  });
});

/** A GGUF file (version 3, metadata only) of a speech architecture, as the stand-in speech library loads it. */
function speechModel(architecture) {
  const u32 = (value) => {
    const bytes = Buffer.alloc(4);
    bytes.writeUInt32LE(value);
    return bytes;
  };
  const u64 = (value) => {
    const bytes = Buffer.alloc(8);
    bytes.writeBigUInt64LE(BigInt(value));
    return bytes;
  };
  const string = (text) => Buffer.concat([u64(Buffer.byteLength(text)), Buffer.from(text)]);
  const GGUF_STRING = 8;
  return Buffer.concat([Buffer.from("GGUF"), u32(3), u64(0), u64(1), string("general.architecture"), u32(GGUF_STRING), string(architecture)]);
}

describe("offline first run with a model placed by hand", () => {
  let offline;
  let window;
  before(async () => {
    offline = await startProgram(
      { onboarding_completed: false },
      { defaultModelBytes: MODEL_BYTES, models: { "ward-dictation.gguf": speechModel("parakeet") } },
    );
    // No way to the download server: every attempt fails.
    await offline.refuse("download_default_model");
    window = await offline.openMain();
  });
  after(async () => {
    await window?.close();
    await offline?.stop();
  });

  it("offers the installed model beside Retry, and choosing it opens the working window on it", async () => {
    const { page } = window;
    const next = await until("the setup step or the microphone problem", async () => {
      if (await page.locator('[data-problem="noDevice"]').count()) return "noDevice";
      if (await page.locator('[data-problem="download"]').count()) return "setup";
      return null;
    });
    if (next === "noDevice")
      await page.getByRole("button", { name: english("onboarding.permissions.windows.continueAnyway") }).click();
    // Nothing is chosen before the user chooses: the hotkey has no model to record for.
    assert.equal(await offline.call("main", "get_current_model"), "");

    const offer = page.locator('.setup-installed li[data-model="ward-dictation"]');
    await offer.waitFor();
    assert.equal(await text(page, ".first-run-alert-title"), english("onboarding.setup.errorTitle"));
    assert.equal(await page.getByRole("button", { name: english("onboarding.setup.retry") }).count(), 1);
    assert.equal(await text(page, ".setup-installed p"), english("onboarding.setup.installedOffer"));
    const installed = (await offline.call("main", "get_available_models")).find((m) => m.id === "ward-dictation");
    assert.equal(await offer.locator(".setup-installed-name").textContent(), installed.name);
    // The built-in model is not on this computer, so it is not offered.
    assert.equal(await page.locator(".setup-installed li").count(), 1);
    await shoot(page, "setup_offline_installed");

    await offer.getByRole("button", { name: english("onboarding.setup.useInstalled") }).click();
    await page.locator(".sidebar").waitFor({ timeout: 30000 });
    await page.locator('.speech-status[data-kind="ready"]').waitFor();
    assert.equal(await offline.call("main", "get_current_model"), "ward-dictation");
    assert.equal((await offline.call("main", "get_app_settings")).onboarding_completed, true);
    assert.deepEqual(await window.faults(), [], "console errors or policy violations");
  });
});

describe("microphone permission", () => {
  let denied;
  before(async () => {
    denied = await startProgram({ onboarding_completed: true });
    await denied.microphoneAccess("deny");
  });
  after(async () => {
    await denied?.stop();
  });

  it("shows the window on the permission step, waits while the user allows access, and then opens without a download", async () => {
    const window = await denied.openMain();
    try {
      const { page, seen } = window;
      const openSettings = page.locator(".first-run-card").getByRole("button", { name: english("accessibility.openSettings") });
      await openSettings.waitFor();
      assert.equal(await text(page, ".first-run-title"), english("onboarding.permissions.title"));
      assert.equal(await text(page, ".first-run-card-title"), english("onboarding.permissions.microphone.title"));
      // A hidden start still brings the window up for this.
      assert.ok(seen.calls.some((call) => call.command === "show_main_window_command"));
      await shoot(page, "permission_needed");
      await assertAccessible(page, "the permission step");

      // A request the system refuses says so and leaves the step as it was.
      await denied.refuse("open_microphone_privacy_settings");
      await openSettings.click();
      await page.locator(".toast", { hasText: english("onboarding.permissions.errors.requestFailed") }).waitFor();
      assert.equal(await openSettings.count(), 1);
      await denied.refuse("open_microphone_privacy_settings", false);

      await openSettings.click();
      await page.locator(".first-run-waiting").waitFor();
      assert.equal((await text(page, ".first-run-waiting")).trim(), english("onboarding.permissions.waiting"));
      await shoot(page, "permission_waiting");
      await assertAccessible(page, "the permission step waiting");
      const polls = () => seen.calls.filter((call) => call.command === "get_windows_microphone_permission_status").length;
      const before = polls();
      await until("the step to ask again while it waits", async () => polls() >= before + 2);
      assert.equal(await page.locator(".first-run-waiting").count(), 1);

      // Allowed: the step moves on by itself; this machine has no microphone, so it says so and lets the user go on.
      await denied.microphoneAccess("allow");
      const goOn = page.getByRole("button", { name: english("onboarding.permissions.windows.continueAnyway") });
      await goOn.waitFor();
      await goOn.click();
      await page.locator(".sidebar").waitFor();

      const commands = seen.calls.map((call) => call.command);
      assert.ok(commands.includes("open_microphone_privacy_settings"));
      // A user who finished the first run before gets no setup step and no model switch.
      for (const command of ["download_default_model", "set_active_model"]) assert.ok(!commands.includes(command), command);
      assert.deepEqual(await window.faults(), [], "console errors or policy violations");
    } finally {
      await window.close();
    }
  });
});
