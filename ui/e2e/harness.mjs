// Browser tests of the pages against the real program: the loopback page host
// runs the whole desktop program on the simulated desktop (application data
// in a folder of the test's own) and serves its embedded pages with their
// content-security policy; headless Chromium, as this machine has it, opens
// them. Every page a test opens reports its console errors, its policy
// violations and the calls it makes.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const LOCALES = join(here, "..", "src", "shared", "i18n", "locales");

/** Polls `check` until it holds (a truthy value, returned), or fails after `limit` ms saying what it waited for. */
export async function until(what, check, limit = 15000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Whether the pages carry a catalogue for `code`. */
export function hasCatalogue(code) {
  return existsSync(join(LOCALES, code, "translation.json"));
}

const englishTree = hasCatalogue("en") ? JSON.parse(readFileSync(join(LOCALES, "en", "translation.json"), "utf8")) : {};

/** The English text of `key` with the product's name filled in; the key itself while English has none. */
export function english(key) {
  let node = englishTree;
  for (const part of key.split(".")) node = node?.[part];
  return typeof node === "string" ? node.replaceAll("{{appName}}", "Murmex") : key;
}

/**
 * The page host in front of the program. `settings` is the settings record
 * the program finds at start (the fields it requires, and any others).
 * With `defaultModelBytes` the default speech model is a test file of that
 * size on a loopback server of the host, whose download stops halfway until
 * the test calls `releaseDefaultModel()`.
 */
export async function startProgram(settings = {}, { defaultModelBytes } = {}) {
  const pagehost = process.env.MURMEX_PAGEHOST;
  if (!pagehost) throw new Error("MURMEX_PAGEHOST names the murmex_pagehost program to run");
  const data = mkdtempSync(join(tmpdir(), "murmex-e2e-"));
  mkdirSync(join(data, "com.murmex.app"));
  const record = { bindings: {}, push_to_talk: true, audio_feedback: false, onboarding_completed: true, ...settings };
  writeFileSync(join(data, "com.murmex.app", "settings_store.json"), JSON.stringify({ settings: record }));

  const extra = defaultModelBytes ? ["--default-model", String(defaultModelBytes)] : [];
  const host = spawn(pagehost, ["--program", data, "--window", "recording_overlay", ...extra], { stdio: ["pipe", "pipe", "pipe"] });
  let log = "";
  host.stderr.on("data", (chunk) => (log += chunk));
  const lines = createInterface({ input: host.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()?.(line));
  const nextLine = () =>
    new Promise((resolve, reject) => {
      waiting.push(resolve);
      host.once("exit", (code) => reject(new Error(`murmex_pagehost exited with ${code}:\n${log}`)));
    });
  const first = await nextLine();
  const [, origin, token, windowList] = /listening on (\S+) token (\S+) windows (\S+)/.exec(first) ?? [];
  if (!origin) throw new Error(`unexpected first line: ${first}\n${log}`);
  const windowKeys = Object.fromEntries(windowList.split(",").map((pair) => pair.split("=")));

  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });

  return {
    origin,
    /** The program's application data folder. */
    dataDir: join(data, "com.murmex.app"),
    /** Sets the user's Windows switch for the microphone: "allow" or "deny". */
    async microphoneAccess(value) {
      const answered = nextLine();
      host.stdin.write(`microphone-access ${value}\n`);
      await answered;
    },
    /** Lets the held default-model download run to its end. */
    async releaseDefaultModel() {
      const answered = nextLine();
      host.stdin.write("release default-model\n");
      await answered;
    },
    /** Makes every later call of `command` refused by the program (or allowed again). */
    async refuse(command, refused = true) {
      const answered = nextLine();
      host.stdin.write(`${refused ? "refuse" : "allow"} ${command}\n`);
      await answered;
    },
    /** A call as the page of `window` would make it, from outside any browser. */
    async call(window, command, args = {}) {
      const response = await fetch(`${origin}/ipc/invoke`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "Murmex-Command": command, "Murmex-Window": windowKeys[window],
          "Murmex-Token": token, Origin: origin },
        body: JSON.stringify(args),
      });
      const body = await response.json();
      if (response.headers.get("Murmex-Reply") !== "ok") throw new Error(`${command}: ${JSON.stringify(body)}`);
      return body;
    },
    /** Opens the main window's page; `options` go to the browser context (colour scheme, reduced motion, size). */
    async openMain(options = {}) {
      const context = await browser.newContext({ viewport: { width: 860, height: 640 }, ...options });
      const page = await context.newPage();
      const watched = await watch(page);
      await page.goto(`${origin}/?token=${token}&window=${windowKeys.main}`);
      return Object.assign(watched, { page, close: () => context.close() });
    },
    async stop() {
      await browser.close();
      if (host.exitCode === null) {
        host.stdin.end();
        await new Promise((resolve) => host.once("exit", resolve));
      }
      rmSync(data, { recursive: true, force: true });
    },
  };
}

/** What a page reports while a test drives it. */
async function watch(page) {
  const seen = { errors: [], warnings: [], violations: [], calls: [] };
  page.on("console", (message) => {
    if (message.type() === "error") seen.errors.push(message.text());
    if (message.type() === "warning") seen.warnings.push(message.text());
  });
  page.on("pageerror", (error) => seen.errors.push(String(error)));
  // The policy reports each violation to the page as an event, before any of its own scripts run.
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (event) =>
      window.__violations.push(`${event.violatedDirective}: ${event.blockedURI}`),
    );
  });
  page.on("request", (request) => {
    const command = request.headers()["murmex-command"];
    if (!command) return;
    // How the program answered: "ok" or "error".
    const reply = request.response().then(
      (response) => response?.headers()["murmex-reply"],
      () => undefined, // the page closed before the answer came
    );
    seen.calls.push({ command, args: JSON.parse(request.postData() || "{}"), reply });
  });
  return {
    seen,
    /** The window calls made since `from`, as command and arguments. */
    windowCalls(from = 0) {
      return seen.calls.slice(from).filter((call) => call.command.startsWith("plugin:window|set_"));
    },
    /** Errors and policy violations of the page so far; an empty list when it ran clean. */
    async faults() {
      const violations = await page.evaluate(() => window.__violations ?? []).catch(() => []);
      return [...seen.errors, ...violations.map((v) => `policy violation ${v}`)];
    },
  };
}
