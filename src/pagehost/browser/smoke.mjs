// Browser smoke test of the command bridge: type-checks the generated client
// with the test pages (tsc, strict), serves them from murmex_pagehost, and has
// headless Chromium call commands (one of them asynchronous), receive an event
// and time a run of trivial calls.
//
//   node smoke.mjs --pagehost PATH --client commands.ts --pages DIR
import { spawn, execFileSync } from "node:child_process";
import { createInterface } from "node:readline";
import { cpSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";

const here = dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, arg, i, all) => (arg.startsWith("--") ? [...pairs, [arg.slice(2), all[i + 1]]] : pairs), []),
);
for (const key of ["pagehost", "client", "pages"]) if (!args[key]) throw new Error(`missing --${key}`);

let playwright;
try {
  playwright = await import("playwright-core");
} catch {
  throw new Error(`playwright-core is not installed in ${here}: run scripts/setup`);
}

const work = mkdtempSync(join(tmpdir(), "murmex-smoke-"));
let host;
let browser;
try {
  // 1. The generated client and the pages, compiled together under strict rules.
  const src = join(work, "src");
  const out = join(work, "out");
  cpSync(args.pages, src, { recursive: true });
  cpSync(args.client, join(src, "commands.ts"));
  const tsconfig = { extends: join(here, "tsconfig.json"), compilerOptions: { outDir: out, rootDir: src }, include: [join(src, "*.ts")] };
  writeFileSync(join(work, "tsconfig.json"), JSON.stringify(tsconfig));
  execFileSync(process.execPath, [join(here, "node_modules", "typescript", "bin", "tsc"), "-p", join(work, "tsconfig.json")], {
    stdio: "inherit",
  });
  for (const file of readdirSync(src)) if (file.endsWith(".html")) cpSync(join(src, file), join(out, file));

  // 2. The page host, on a port of its own choosing.
  host = spawn(args.pagehost, ["--pages", out], { stdio: ["pipe", "pipe", "inherit"] });
  const first = await new Promise((resolve, reject) => {
    createInterface({ input: host.stdout }).once("line", resolve);
    host.once("exit", (code) => reject(new Error(`murmex_pagehost exited with ${code}`)));
  });
  const [, origin, token, windowList] = /listening on (\S+) token (\S+) windows (\S+)/.exec(first) ?? [];
  assert.ok(origin && token && windowList, `unexpected first line: ${first}`);
  const windowKeys = Object.fromEntries(windowList.split(",").map((pair) => pair.split("=")));

  // 3. Headless Chromium, as this machine runs it.
  browser = await playwright.chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const page = await browser.newPage();
  const consoleErrors = [];
  page.on("console", (message) => message.type() === "error" && consoleErrors.push(message.text()));
  page.on("pageerror", (error) => consoleErrors.push(String(error)));
  await page.goto(`${origin}/smoke.html?token=${token}&window=${windowKeys.main}`);
  await page.waitForFunction(() => window.smokeOutcome !== undefined, null, { timeout: 60000 }).catch((error) => {
    throw new Error(`${error.message}; page errors: ${JSON.stringify(consoleErrors)}`);
  });
  const outcome = await page.evaluate(() => window.smokeOutcome);

  assert.equal(outcome.failure, undefined, `the page failed: ${outcome.failure}`);
  assert.equal(outcome.echo, "h\u00e9llo");
  assert.deepEqual(outcome.divided, { status: "ok", data: 3 });
  assert.deepEqual(outcome.refused, { status: "error", error: "division by zero" });
  assert.deepEqual(outcome.delayed, { status: "ok", data: "later" });
  assert.equal(outcome.notFound, "Command no_such_command not found");
  assert.deepEqual(outcome.event, { text: "hi" });
  assert.deepEqual(consoleErrors, []);

  const perSecond = Math.round((outcome.pingCalls / outcome.pingMs) * 1000);
  const staticPerSecond = Math.round((outcome.pingCalls / outcome.staticMs) * 1000);
  console.log(`bridge round trips from Chromium through the page host: ${perSecond}/s (${outcome.pingCalls} calls in ${outcome.pingMs.toFixed(0)} ms)`);
  console.log(`plain fetches of a static page from the same host: ${staticPerSecond}/s; ratio ${(perSecond / staticPerSecond).toFixed(2)}`);
  console.log("browser smoke: 1 passed, 0 failed");
} finally {
  await browser?.close();
  if (host && host.exitCode === null) {
    host.stdin.end();
    await new Promise((resolve) => host.once("exit", resolve));
  }
  rmSync(work, { recursive: true, force: true });
}
