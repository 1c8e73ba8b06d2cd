// The pages against the least Preact page, built the same way, in one run:
//
// (a) bytes as the program embeds them: the asset generator compresses both
//     builds (Brotli, as in the asset table) and the compressed sizes are
//     summed: all pages, and the files the main window loads;
// (b) time from navigation start to first render in headless Chromium: the
//     main window served with its program by the loopback page host, the
//     least page served by the same host, alternating, a fresh browser
//     context each time. First render is the first contentful paint; the
//     main window's working window (its sidebar) is timed as well.
//
// Usage: node bench/compare_pages.mjs [ROUNDS]            (default 15)
// Needs: cmake --build --preset dev --target murmex_pagehost_exe murmex_asset_gen
//        (MURMEX_BUILD names another build tree than build/dev)
import { spawn, execFileSync } from "node:child_process";
import { createInterface } from "node:readline";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const ui = join(root, "ui");
const build = process.env.MURMEX_BUILD ?? join(root, "build", "dev");
const pagehost = join(build, "app", "murmex_pagehost");
const assetGen = join(build, "src", "webui", "murmex_asset_gen");
const mainPages = join(build, "src", "webui", "pages");
const rounds = Number(process.argv[2] ?? 15);
const fromUi = (module) => import(pathToFileURL(join(ui, "node_modules", module)).href);

const work = mkdtempSync(join(tmpdir(), "murmex-pages-bench-"));
const hosts = [];
let browser;
try {
  // The least Preact page, through the same build settings as the pages.
  const leastSource = join(work, "least");
  mkdirSync(leastSource);
  writeFileSync(
    join(leastSource, "index.html"),
    '<!doctype html>\n<html lang="en"><head><meta charset="UTF-8" /><title>least</title>' +
      '<script type="module" src="/main.tsx"></script></head><body><div id="root"></div></body></html>\n',
  );
  writeFileSync(join(leastSource, "main.tsx"), 'import { render } from "preact";\nrender(<h1>Murmex</h1>, document.getElementById("root")!);\n');
  const { build: viteBuild } = await fromUi("vite/dist/node/index.js");
  const leastPages = join(work, "least-dist");
  await viteBuild({
    root: leastSource,
    configFile: false,
    logLevel: "warn",
    resolve: { alias: { preact: join(ui, "node_modules", "preact") } },
    esbuild: { jsx: "automatic", jsxImportSource: "preact" },
    build: {
      outDir: leastPages,
      emptyOutDir: true,
      target: "es2022",
      assetsInlineLimit: 0,
      sourcemap: false,
      reportCompressedSize: false,
      modulePreload: { polyfill: false },
    },
  });

  // (a) Compressed as embedded.
  const embedded = (pages) => {
    const table = join(work, `${relative(root, pages).replaceAll("/", "_")}.cpp`);
    execFileSync(assetGen, [pages, table]);
    const entries = [...readFileSync(table, "utf8").matchAll(/\{"([^"]+)", \{kData\d+, (\d+)\}, (\d+), "[^"]+"\}/g)];
    return entries.map(([, path, compressed, size]) => ({ path, compressed: Number(compressed), size: Number(size) }));
  };
  // The files a page loads: its HTML, and every asset its HTML and style sheets name, followed through.
  const loadedBy = (pages, entries, page) => {
    const names = new Set([page]);
    const todo = [page];
    while (todo.length) {
      const text = readFileSync(join(pages, todo.pop()), "utf8");
      for (const [, path] of text.matchAll(/["'(]\.{0,2}\/?((?:assets\/)?[\w.-]+\.(?:js|css|woff2))["')]/g)) {
        const name = path.startsWith("assets/") ? path : `assets/${path}`;
        if (!names.has(name) && entries.some((entry) => entry.path === `/${name}`)) {
          names.add(name);
          if (!name.endsWith(".woff2")) todo.push(name);
        }
      }
    }
    return entries.filter((entry) => names.has(entry.path.slice(1)));
  };
  const sum = (entries, key) => entries.reduce((total, entry) => total + entry[key], 0);
  const mainEntries = embedded(mainPages);
  const mainLoads = loadedBy(mainPages, mainEntries, "index.html");
  const leastEntries = embedded(leastPages);
  const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  console.log("Bytes as embedded (Brotli, quality 11, as the asset table holds them):");
  console.log(`  all pages: ${mainEntries.length} files, ${kib(sum(mainEntries, "compressed"))} (${kib(sum(mainEntries, "size"))} raw)`);
  for (const entry of mainLoads) console.log(`    ${entry.path}: ${entry.compressed} B (${entry.size} B raw)`);
  console.log(`  the main window loads: ${mainLoads.length} files, ${kib(sum(mainLoads, "compressed"))} (${kib(sum(mainLoads, "size"))} raw)`);
  const mainScripts = mainLoads.filter((entry) => !entry.path.endsWith(".woff2"));
  console.log(`    without its two fonts: ${kib(sum(mainScripts, "compressed"))}`);
  console.log(`  the least Preact page: ${leastEntries.length} files, ${kib(sum(leastEntries, "compressed"))} (${kib(sum(leastEntries, "size"))} raw)`);
  console.log(`  ratio, main window without fonts / least page: ${(sum(mainScripts, "compressed") / sum(leastEntries, "compressed")).toFixed(1)}`);

  // (b) First render.
  const start = async (args) => {
    const host = spawn(pagehost, args, { stdio: ["pipe", "pipe", "ignore"] });
    hosts.push(host);
    const line = await new Promise((resolve, reject) => {
      createInterface({ input: host.stdout }).once("line", resolve);
      host.once("exit", (code) => reject(new Error(`murmex_pagehost exited with ${code}`)));
    });
    const [, origin, token, windows] = /listening on (\S+) token (\S+) windows (\S+)/.exec(line);
    return `${origin}/?token=${token}&window=${windows.split(",")[0].split("=")[1]}`;
  };
  const data = join(work, "data");
  mkdirSync(join(data, "com.murmex.app"), { recursive: true });
  writeFileSync(
    join(data, "com.murmex.app", "settings_store.json"),
    JSON.stringify({ settings: { bindings: {}, push_to_talk: true, audio_feedback: false, onboarding_completed: true } }),
  );
  const mainUrl = await start(["--program", data]);
  const leastUrl = await start(["--pages", leastPages]);

  const { chromium } = await fromUi("playwright-core/index.mjs");
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const measure = async (url, ready) => {
    const context = await browser.newContext({ viewport: { width: 860, height: 640 } });
    const page = await context.newPage();
    await page.goto(url);
    await page.locator(ready).waitFor();
    const paint = await page.evaluate(async () => {
      // The paint entry is filed a frame after the paint.
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.getEntriesByName("first-contentful-paint")[0]?.startTime;
    });
    await context.close();
    return paint;
  };
  const readyTime = async (url, ready) => {
    const context = await browser.newContext({ viewport: { width: 860, height: 640 } });
    const page = await context.newPage();
    await page.addInitScript((selector) => {
      new MutationObserver((_m, observer) => {
        if (document.querySelector(selector)) {
          window.__readyAt = performance.now();
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    }, ready);
    await page.goto(url);
    await page.locator(ready).waitFor();
    const at = await page.evaluate(() => window.__readyAt);
    await context.close();
    return at;
  };
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
  };
  // One round of each first, so that neither pays for the browser's own start.
  await measure(mainUrl, ".sidebar");
  await measure(leastUrl, "h1");
  const main = { paint: [], ready: [] };
  const least = { paint: [], ready: [] };
  for (let round = 0; round < rounds; ++round) {
    main.paint.push(await measure(mainUrl, ".sidebar"));
    least.paint.push(await measure(leastUrl, "h1"));
    main.ready.push(await readyTime(mainUrl, ".sidebar"));
    least.ready.push(await readyTime(leastUrl, "h1"));
  }
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`\nNavigation start to first render, headless Chromium, median of ${rounds}:`);
  console.log(`  main window, first contentful paint: ${ms(median(main.paint))}`);
  console.log(`  least Preact page, first contentful paint: ${ms(median(least.paint))}`);
  console.log(`  ratio: ${(median(main.paint) / median(least.paint)).toFixed(2)}`);
  console.log(`  main window's working window (sidebar in the page, after its start-up calls): ${ms(median(main.ready))}`);
  console.log(`  least page's heading in the page: ${ms(median(least.ready))}`);
  console.log(`  ratio: ${(median(main.ready) / median(least.ready)).toFixed(2)}`);
} finally {
  await browser?.close();
  for (const host of hosts) {
    if (host.exitCode === null) {
      host.stdin.end();
      await new Promise((resolve) => host.once("exit", resolve));
    }
  }
  rmSync(work, { recursive: true, force: true });
}
