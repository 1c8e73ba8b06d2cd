// Browser tests of the pages against the real program: the loopback page host
// runs the whole desktop program on the simulated desktop (application data
// in a folder of the test's own) and serves its embedded pages with their
// content-security policy; headless Chromium, as this machine has it, opens
// them. Every page a test opens reports its console errors, its policy
// violations and the calls it makes.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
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

/**
 * The pages' own client (its channel and call, bundled from the sources as the
 * pages carry them) as one script that puts them on `window.__client`: run in
 * a page, its calls go out as that page's, with its window's key.
 */
export async function pageClientScript() {
  const { outputFiles } = await build({
    stdin: {
      contents: `import { Channel, channelById } from "./src/shared/ipc/channel";
        import { invoke } from "./src/shared/ipc/core";
        window.__client = { Channel, channelById, invoke };`,
      resolveDir: join(here, ".."),
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    platform: "browser",
    write: false,
    logLevel: "silent",
  });
  return outputFiles[0].text;
}

/** The codes of the languages the pages carry a catalogue for. */
export function catalogueCodes() {
  return readdirSync(LOCALES).filter(hasCatalogue).sort();
}

/** Whether the pages carry a catalogue for `code`. */
export function hasCatalogue(code) {
  return existsSync(join(LOCALES, code, "translation.json"));
}

const catalogues = new Map();
const catalogue = (code) => {
  if (!catalogues.has(code))
    catalogues.set(code, hasCatalogue(code) ? JSON.parse(readFileSync(join(LOCALES, code, "translation.json"), "utf8")) : {});
  return catalogues.get(code);
};

/** The text of `key` in the catalogue of `code` with the product's name filled in; the key itself while it has none. */
export function translated(code, key) {
  let node = catalogue(code);
  for (const part of key.split(".")) node = node?.[part];
  return typeof node === "string" ? node.replaceAll("{{appName}}", "Murmex") : key;
}

/** The English text of `key` with the product's name filled in; the key itself while English has none. */
export function english(key) {
  return translated("en", key);
}

/** The page each window shows. */
const WINDOW_PAGES = {
  recording_overlay: "/src/overlay/index.html",
  review_overlay: "/src/overlay/review/index.html",
};

/**
 * The page host in front of the program. `settings` is the settings record
 * the program finds at start (the fields it requires, and any others);
 * `options.microphone` gives the simulated desktop a microphone that hears a
 * tone; with `options.desk` the program gets the dictation desk (see
 * `deskOf`), whose speech model hears the text `desk` in everything it is played;
 * `options.args` are further arguments of the page host (its update options);
 * with `options.defaultModelBytes` the default speech model is a test file of
 * that size on a loopback server of the host, whose download stops halfway
 * until the test calls `releaseDefaultModel()`.
 */
export async function startProgram(settings = {}, options = {}) {
  const pagehost = process.env.MURMEX_PAGEHOST;
  if (!pagehost) throw new Error("MURMEX_PAGEHOST names the murmex_pagehost program to run");
  const data = mkdtempSync(join(tmpdir(), "murmex-e2e-"));
  mkdirSync(join(data, "com.murmex.app"));
  // Release notes stay closed unless a test asks for them.
  const record = { bindings: {}, push_to_talk: true, audio_feedback: false, onboarding_completed: true,
    whats_new_last_seen_version: "99.0.0", ...settings };
  writeFileSync(join(data, "com.murmex.app", "settings_store.json"), JSON.stringify({ settings: record }));
  // Model files the user placed by hand before the program started: { file name: contents }.
  if (options.models) {
    mkdirSync(join(data, "com.murmex.app", "models"));
    for (const [name, bytes] of Object.entries(options.models)) writeFileSync(join(data, "com.murmex.app", "models", name), bytes);
  }

  const args = ["--program", data, "--window", "recording_overlay", "--window", "review_overlay"];
  if (options.microphone) args.push("--microphone");
  if (options.desk !== undefined) args.push("--desk", options.desk);
  if (options.dictation) args.push("--dictation");
  if (options.defaultModelBytes) args.push("--default-model", String(options.defaultModelBytes));
  if (options.args) args.push(...options.args);
  const host = spawn(pagehost, args, { stdio: ["pipe", "pipe", "pipe"] });
  let log = "";
  host.stderr.on("data", (chunk) => (log += chunk));
  const lines = createInterface({ input: host.stdout });
  const waiting = [];
  const output = [];
  lines.on("line", (line) => {
    output.push(line);
    waiting.shift()?.(line);
  });
  const nextLine = () =>
    new Promise((resolve, reject) => {
      // Dropped once answered, so a long run of lines leaves no listeners behind.
      const exited = (code) => reject(new Error(`murmex_pagehost exited with ${code}:\n${log}`));
      host.once("exit", exited);
      waiting.push((line) => {
        host.off("exit", exited);
        resolve(line);
      });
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
    /** The program's application data folder (a real one: the program's file watches see changes made in it). */
    appData: join(data, "com.murmex.app"),
    /** The lines the page host has written so far. */
    output: () => [...output],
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
    /** Makes the next file dialogs answer `path` (none: the user dismisses them). */
    async pick(path) {
      const answered = nextLine();
      host.stdin.write(path === undefined ? "pick\n" : `pick ${path}\n`);
      await answered;
    },
    /** Hands the program `url` as the system would a link of its scheme; false when nothing took it. */
    async link(url) {
      const answered = nextLine();
      host.stdin.write(`link ${url}\n`);
      return (await answered) === "ok";
    },
    /** Starts the program a second time with `args` ("--toggle-transcription"), handed to the running one. */
    async launch(...args) {
      const answered = nextLine();
      host.stdin.write(`launch ${args.join(" ")}\n`);
      await answered;
    },
    /** What the program has logged so far. */
    log: () => log,
    /** Sends one line to the page host and resolves with the line it answers. */
    async send(line) {
      const answered = nextLine();
      host.stdin.write(`${line}\n`);
      return answered;
    },
    /** Sends `event` with `payload` to every window on the road the program's own events take. */
    async emit(event, payload = null) {
      const answered = nextLine();
      host.stdin.write(`emit ${event} ${JSON.stringify(payload)}\n`);
      const answer = await answered;
      if (answer !== "ok") throw new Error(`emit ${event}: ${answer}`);
    },
    /** Opens the page of the window `label` (one named by --window); `options` go to the browser context. */
    async openWindow(label, options = {}) {
      const context = await browser.newContext(options);
      const page = await context.newPage();
      const watched = await watch(page);
      const path = WINDOW_PAGES[label];
      if (!path || !windowKeys[label]) throw new Error(`no page is served for the window ${label}`);
      // The host subscribes the page's event stream before it answers it.
      const stream = page.waitForResponse((response) => response.url().includes("/ipc/events"));
      await page.goto(`${origin}${path}?token=${token}&window=${windowKeys[label]}`);
      return Object.assign(watched, {
        page,
        close: () => context.close(),
        /** Resolves once the page's `listeners` listens are answered and its event stream is open: events sent after reach it. */
        async ready(listeners) {
          const listens = () => watched.seen.calls.filter((call) => call.command === "plugin:event|listen");
          await until(`${listeners} listeners`, () => listens().length >= listeners);
          const replies = await Promise.all(listens().map((call) => call.reply));
          if (replies.some((reply) => reply !== "ok")) throw new Error(`a listen was refused: ${replies}`);
          await stream;
        },
      });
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
    /**
     * Opens the main window's page; `options` go to the browser context (colour
     * scheme, reduced motion, size), except `init`: a function run in the page
     * before any of its own scripts.
     */
    async openMain({ init, ...options } = {}) {
      const context = await browser.newContext({ viewport: { width: 860, height: 640 }, ...options });
      const page = await context.newPage();
      const watched = await watch(page);
      if (init) await page.addInitScript(init);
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

/** Where a browser test leaves a file for people to look at: beside the page host, in the build folder. */
export function artifactPath(name) {
  const pagehost = process.env.MURMEX_PAGEHOST;
  const folder = pagehost ? join(dirname(pagehost), "browser_artifacts") : mkdtempSync(join(tmpdir(), "murmex-artifacts-"));
  mkdirSync(folder, { recursive: true });
  return join(folder, name);
}

/**
 * Opens the main window of `program` (browser context `options`), waits for
 * its sidebar, runs `scenario` on it, and holds it to a clean run: no console
 * error and no policy violation.
 */
export async function withMainWindow(program, options, scenario) {
  const main = await program.openMain(options);
  try {
    await main.page.locator(".sidebar").waitFor();
    await scenario(main);
    const faults = await main.faults();
    if (faults.length) throw new Error(`console errors or policy violations:\n${faults.join("\n")}`);
  } finally {
    await main.close();
  }
}

/**
 * The sidebar's sections as this edition offers them (no chat, no cloud
 * post-processing, debug mode off), in order: id, label key, and the key of
 * the page's heading. Home titles the speech status: there is no speech
 * model, as the simulated desktop starts.
 */
export const SECTIONS = [
  ["home", "sidebar.home", "home.title.error"],
  ["phrases", "sidebar.phrases", "phrases.title"],
  ["general", "sidebar.dictation", "settings.dictationPage.title"],
  ["cleanup", "sidebar.cleanup", "settings.pages.cleanup.title"],
  ["dictionaries", "sidebar.dictionaries", "settings.pages.dictionaries.title"],
  ["history", "sidebar.history", "settings.pages.history.title"],
  ["advanced", "sidebar.advanced", "settings.pages.advanced.title"],
  ["about", "sidebar.about", "settings.pages.about.title"],
];

/** Opens `section` from the sidebar, as a user clicks it, once its entry is marked current. */
export async function openSection(page, section) {
  await page.locator(`.sidebar-entry[data-section="${section}"]`).click();
  await page.locator(`.sidebar-entry[data-section="${section}"][aria-current="page"]`).waitFor();
}

/** The speech model id the dictation desk puts in the program's models folder. */
export const DESK_MODEL = "standin-desk";

/**
 * The dictation desk of a program started with `desk`: the user's editor (a
 * text field in front, typed into by the simulated keyboard), the keys of the
 * simulated keyboard and the microphone.
 */
export function deskOf(program) {
  const expect = async (line) => {
    const answer = await program.send(line);
    if (answer !== "ok") throw new Error(`${line}: ${answer}`);
  };
  return {
    /** The editor holds `text`, all of it selected, and is in front. */
    select: (text) => expect(`desk select ${text}`),
    /** Presses and lets go of a combination such as "ctrl+shift+e". */
    keys: (combo) => expect(`desk keys ${combo}`),
    /** Reads the desk's spoken text aloud into the microphone. */
    speak: () => expect("desk speak"),
    /** The editor's text now. */
    async field() {
      const answer = await program.send("desk field");
      if (!answer.startsWith("field ")) throw new Error(`desk field: ${answer}`);
      return JSON.parse(answer.slice("field ".length));
    },
  };
}

/**
 * A dictation on the simulated desktop of a program started with
 * `{ dictation: true }`: the stand-in speech model, the user's keys and the
 * microphone, each through a line of the page host
 * (src/pagehost/program/simulated_dictation.h lists them).
 */
export function simulatedDictation(program) {
  const send = async (line) => {
    const answer = await program.send(line);
    if (!answer.startsWith("ok")) throw new Error(`${line}: ${answer}`);
    return answer.slice(3);
  };
  return {
    /**
     * Makes the stand-in the model in use: its live stream commits the texts
     * one by one as audio arrives, and its final text is the last one;
     * `finishMs` makes its stream take that long to finish.
     */
    async speech(committedTexts, { finishMs } = {}) {
      const model = await send(`speech ${finishMs === undefined ? "" : `finish-ms=${finishMs} `}${committedTexts.join("|")}`);
      await program.call("main", "rescan_local_models");
      await program.call("main", "set_active_model", { modelId: model });
      return model;
    },
    press: (binding) => send(`press ${binding}`),
    release: (binding) => send(`release ${binding}`),
    tone: (hz = 450) => send(`mic tone ${hz}`),
    silence: () => send("mic silence"),
    wav: (path) => send(`mic wav ${path}`),
    micDeny: () => send("mic deny"),
    micAllow: () => send("mic allow"),
  };
}

/**
 * Presses `key` in an open dialog as a user would: a dialog takes the focus a
 * frame after it shows, and a key pressed before that goes to the page behind it.
 */
export async function pressInDialog(page, dialog, key) {
  await until("the dialog to take the focus", () => dialog.evaluate((node) => node.contains(document.activeElement)));
  await page.keyboard.press(key);
}
