// The first page as a phone and a desktop see it, against the real engine in a private copy
// of a program folder. It prints figures, and asserts nothing:
//   1. Lighthouse (mobile, its default throttling) on the first page with the shipped
//      catalogue: the performance and accessibility scores of each run and their medians
//      (goals: performance at least 0.95, accessibility 1.0).
//   2. In Chromium at desktop width (1380 x 860) with a 20,000-track catalogue: the time from
//      opening the page to its first track row and to the whole state, as a median of loads,
//      and the first row against a baseline measured in the same run, the same page with the
//      start of the catalogue held back until the whole state is in (goal: within 0.5 s).
// Usage: node bench/lighthouse.mjs [program folder, default build/dist] [runs, default 3]
// Chromium is Debian's (/usr/bin/chromium, or ORVANE_CHROMIUM).
import { spawn } from "node:child_process";
import { copyFileSync, cpSync, existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import * as chromeLauncher from "chrome-launcher";
import lighthouse from "lighthouse";
import { chromium } from "playwright-core";

const programFolder = resolve(process.argv[2] || "build/dist");
const runs = Math.max(1, Number(process.argv[3]) || 3);
const CHROMIUM = process.env.ORVANE_CHROMIUM || "/usr/bin/chromium";
const CHROMIUM_FLAGS = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
const LARGE_CATALOGUE = 20000;
const GOALS = { performance: 0.95, accessibility: 1, firstRowMs: 500 };

if (!existsSync(join(programFolder, "orvane-music")) || !existsSync(join(programFolder, "ui", "index.html"))) {
  console.error(`lighthouse: no built program in ${programFolder} (run ./run.sh --no-start first, or name the folder)`);
  process.exit(2);
}

// A copy of the program folder, so the engine's data never mixes with a real one; `seed`
// replaces the shipped catalogue.
function copyProgram(seed) {
  const base = mkdtempSync(join(tmpdir(), "orvane-lighthouse-"));
  copyFileSync(join(programFolder, "orvane-music"), join(base, "orvane-music"));
  cpSync(join(programFolder, "ui"), join(base, "ui"), { recursive: true });
  if (seed) writeFileSync(join(base, "ui", "music_seed.json"), JSON.stringify(seed));
  return { base, remove: () => rmSync(base, { recursive: true, force: true }) };
}

function startEngine(folder) {
  const child = spawn(join(folder.base, "orvane-music"), ["--headless"], { cwd: folder.base, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  return new Promise((done, fail) => {
    const timer = setTimeout(() => { child.kill("SIGKILL"); fail(new Error("the engine printed no listening line:\n" + output)); }, 120000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = /listening at (http:\/\/\S+)/.exec(output);
      if (!match) return;
      clearTimeout(timer);
      done({
        url: match[1].replace(/\/?$/, "/"),
        stop: () => new Promise((stopped) => { child.once("exit", stopped); child.kill("SIGTERM"); }),
      });
    });
    child.stderr.on("data", (chunk) => { output += chunk; });
  });
}

// Tracks shaped like the engine benchmarks' catalogue: about 280 bytes of JSON each.
function largeCatalogue() {
  const words = ["Midnight", "Golden", "Silent", "Electric", "Hollow", "Crimson", "River", "Lights", "Harbour", "Garden", "Signal", "Mirror"];
  const genres = ["Ambient", "Jazz", "Rock", "Folk", "Electronic", "Classical", "Soul", "Hip Hop"];
  const pick = (i, list) => list[i % list.length];
  return Array.from({ length: LARGE_CATALOGUE }, (_, i) => {
    const id = "trk-" + String(i + 1).padStart(6, "0");
    return {
      id, title: pick(i * 7, words) + " " + pick(i * 13 + 5, words), artist: pick(i * 3, words) + " " + pick(i * 11, words),
      album: pick(i * 5, words) + " of " + pick(i, words), genre: pick(i, genres), folder: "Music/" + pick(i, genres),
      category: pick(i, ["Album", "Single", "Live"]), url: `https://media.example.org/audio/${id}.mp3`,
      artwork: "/api/track-icon/vinyl", duration: 90 + (i % 400) + 0.5, year: 1960 + (i % 65),
    };
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const verdict = (ok) => (ok ? "meets the goal" : "MISSES the goal");

async function lighthouseScores(url) {
  const scores = [];
  for (let run = 1; run <= runs; run++) {
    const chrome = await chromeLauncher.launch({ chromePath: CHROMIUM, chromeFlags: CHROMIUM_FLAGS });
    try {
      const result = await lighthouse(url, { port: chrome.port, output: "json", logLevel: "error",
        onlyCategories: ["performance", "accessibility"] });
      const { categories, audits } = result.lhr;
      const score = { performance: categories.performance.score, accessibility: categories.accessibility.score };
      const metric = (id) => audits[id] ? audits[id].displayValue : "?";
      console.log(`  run ${run}: performance ${score.performance.toFixed(2)}, accessibility ${score.accessibility.toFixed(2)}`
        + ` (FCP ${metric("first-contentful-paint")}, LCP ${metric("largest-contentful-paint")}, TBT ${metric("total-blocking-time")},`
        + ` CLS ${metric("cumulative-layout-shift")}, transfer ${metric("total-byte-weight")})`);
      scores.push(score);
    } finally {
      await chrome.kill();
    }
  }
  return {
    performance: median(scores.map((s) => s.performance)),
    accessibility: median(scores.map((s) => s.accessibility)),
  };
}

// Milliseconds from the start of navigation to the first track row and to the whole state.
// With `holdStart`, the start of the catalogue answers only after the whole state has.
async function firstRowTimes(context, url, holdStart) {
  const page = await context.newPage();
  if (holdStart) {
    let stateDone;
    const stateIn = new Promise((done) => { stateDone = done; });
    page.on("requestfinished", (request) => { if (new URL(request.url()).pathname === "/api/state") stateDone(); });
    await page.route("**/api/state/catalog-start*", async (route) => { await stateIn; await route.continue(); });
  }
  await page.addInitScript(() => {
    window.__firstRowAt = 0;
    new MutationObserver((changes, observer) => {
      if (!window.__firstRowAt && document.querySelector("#browseList .row")) {
        window.__firstRowAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(url + "#browse");
  await page.waitForSelector("body[data-ready]", { timeout: 60000 });
  await page.waitForFunction(() => window.__firstRowAt > 0);
  const times = await page.evaluate(() => ({
    firstRow: window.__firstRowAt,
    ready: performance.getEntriesByType("resource").filter((e) => new URL(e.name).pathname === "/api/state").map((e) => e.responseEnd)[0] || 0,
  }));
  await page.close();
  return times;
}

async function firstRowFigures(url) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_FLAGS });
  const context = await browser.newContext({ viewport: { width: 1380, height: 860 } });
  try {
    await firstRowTimes(context, url, false);  // warms the engine's cache and the browser
    const withStart = [], held = [];
    for (let run = 0; run < Math.max(5, runs); run++) {
      withStart.push(await firstRowTimes(context, url, false));
      held.push(await firstRowTimes(context, url, true));
    }
    return {
      firstRow: median(withStart.map((t) => t.firstRow)),
      stateIn: median(withStart.map((t) => t.ready)),
      baseline: median(held.map((t) => t.firstRow)),
    };
  } finally {
    await browser.close();
  }
}

async function measure(seed, what) {
  const folder = copyProgram(seed);
  const engine = await startEngine(folder);
  try {
    return await what(engine.url);
  } finally {
    await engine.stop();
    folder.remove();
  }
}

console.log(`Lighthouse ${runs} run(s), mobile with default throttling, first page with the shipped catalogue (${programFolder}):`);
const scores = await measure(null, lighthouseScores);
console.log(`  median performance ${scores.performance.toFixed(2)} (goal >= ${GOALS.performance}: ${verdict(scores.performance >= GOALS.performance)})`);
console.log(`  median accessibility ${scores.accessibility.toFixed(2)} (goal ${GOALS.accessibility}: ${verdict(scores.accessibility >= GOALS.accessibility)})`);

console.log(`First track row in Chromium at 1380 x 860 with ${LARGE_CATALOGUE.toLocaleString("en")} tracks (median of loads):`);
const rows = await measure(largeCatalogue(), firstRowFigures);
console.log(`  first row ${rows.firstRow.toFixed(0)} ms (goal <= ${GOALS.firstRowMs} ms: ${verdict(rows.firstRow <= GOALS.firstRowMs)}); whole state in at ${rows.stateIn.toFixed(0)} ms`);
console.log(`  baseline, first row once the whole state is in: ${rows.baseline.toFixed(0)} ms; ratio ${(rows.firstRow / rows.baseline).toFixed(2)}x`);
