// What the browser tests stand on: a private program folder with the built engine and
// interface, the engine process, a loopback server for audio, streams and feeds, and Chromium.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { copyFileSync, cpSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const CHROMIUM_FLAGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--autoplay-policy=no-user-gesture-required",
];

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the CTest entry sets it)`);
  return value;
}

// A program folder in /tmp with the engine binary and the built ui/ folder, and our own seed.
export function makeProgramFolder(seedTracks) {
  const base = mkdtempSync(join(tmpdir(), "orvane-browser-"));
  copyFileSync(required("ORVANE_ENGINE"), join(base, "orvane-music"));
  cpSync(required("ORVANE_UI_DIR"), join(base, "ui"), { recursive: true });
  writeFileSync(join(base, "ui", "music_seed.json"), JSON.stringify(seedTracks, null, 2));
  return { base, remove: () => rmSync(base, { recursive: true, force: true }) };
}

// Starts the engine headless and resolves with its address once it prints its listening line
// (within `startMs`: a large catalogue takes a sanitizer build longer); one that does not is ended.
export function startEngine(folder, startMs = 20000) {
  const child = spawn(join(folder.base, "orvane-music"), ["--headless"], { cwd: folder.base, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { child.kill("SIGKILL"); reject(new Error("the engine printed no listening line:\n" + output)); }, startMs);
    const onData = (chunk) => {
      output += chunk;
      const match = /listening at (http:\/\/\S+)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({
          url: match[1].replace(/\/?$/, "/"),
          output: () => output,
          stop: () => new Promise((done) => {
            if (child.exitCode !== null) return done(child.exitCode);
            child.once("exit", (code) => done(code));
            child.kill("SIGTERM");
          }),
        });
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", (chunk) => { output += chunk; });
    child.once("exit", (code) => { clearTimeout(timer); reject(new Error(`the engine ended (${code}):\n${output}`)); });
  });
}

// A mono 16-bit PCM WAV file with a sine tone: real audio the browser decodes and can seek in.
export function toneWav(seconds, frequency = 440, rate = 8000) {
  const samples = seconds * rate;
  const data = Buffer.alloc(44 + samples * 2);
  data.write("RIFF", 0); data.writeUInt32LE(36 + samples * 2, 4); data.write("WAVE", 8);
  data.write("fmt ", 12); data.writeUInt32LE(16, 16); data.writeUInt16LE(1, 20); data.writeUInt16LE(1, 22);
  data.writeUInt32LE(rate, 24); data.writeUInt32LE(rate * 2, 28); data.writeUInt16LE(2, 32); data.writeUInt16LE(16, 34);
  data.write("data", 36); data.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * frequency * i) / rate) * 12000), 44 + i * 2);
  return data;
}

// Loopback server standing in for the internet: audio files with byte ranges (with and without CORS), an
// endless "radio" stream, and an RSS feed whose episode points back at the audio file.
export function startFixtureServer() {
  const tone = toneWav(12);
  const sockets = new Set();
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    // /closed.wav is audio from a server that does not allow pages of other sites to process it.
    if (path !== "/closed.wav") response.setHeader("Access-Control-Allow-Origin", "*");
    if (path === "/tone.wav" || path === "/song.wav" || path === "/closed.wav") return sendRange(request, response, tone, "audio/wav");
    if (path === "/radio.mp3") return streamRadio(response);
    // /broken.wav claims to be audio but holds none: no browser can play it.
    if (path === "/broken.wav") return sendRange(request, response, Buffer.from("RIFF....WAVEnot really audio at all"), "audio/wav");
    if (path === "/feed.xml") {
      response.writeHead(200, { "Content-Type": "application/rss+xml" });
      return response.end(`<?xml version="1.0"?><rss version="2.0"><channel><title>Loopback Podcast</title>
        <item><title>Episode One</title><pubDate>Mon, 01 Dec 2025 10:00:00 GMT</pubDate>
        <enclosure url="${server.base}/tone.wav" type="audio/wav" length="${tone.length}"/></item></channel></rss>`);
    }
    response.writeHead(404).end();
  });
  server.on("connection", (socket) => { sockets.add(socket); socket.on("close", () => sockets.delete(socket)); });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    server.base = `http://127.0.0.1:${server.address().port}`;
    resolve({ base: server.base, close: () => { sockets.forEach((s) => s.destroy()); server.close(); } });
  }));
}

function sendRange(request, response, bytes, type) {
  const range = /bytes=(\d*)-(\d*)/.exec(request.headers.range || "");
  if (!range) {
    response.writeHead(200, { "Content-Type": type, "Content-Length": bytes.length, "Accept-Ranges": "bytes" });
    return response.end(bytes);
  }
  const start = range[1] ? Number(range[1]) : Math.max(0, bytes.length - Number(range[2]));
  const end = range[1] && range[2] ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
  response.writeHead(206, {
    "Content-Type": type, "Content-Length": end - start + 1, "Accept-Ranges": "bytes",
    "Content-Range": `bytes ${start}-${end}/${bytes.length}`,
  });
  response.end(bytes.subarray(start, end + 1));
}

// Sends 4 KiB of bytes every 100 ms for at most a minute, like a live station would.
function streamRadio(response) {
  response.writeHead(200, { "Content-Type": "audio/mpeg" });
  let sent = 0;
  const timer = setInterval(() => {
    if (++sent > 600 || response.destroyed) { clearInterval(timer); response.end(); return; }
    response.write(Buffer.alloc(4096, sent % 251));
  }, 100);
  response.on("close", () => clearInterval(timer));
}

// Chromium with a fresh profile folder, removed on close. `options` adds context options
// (hasTouch for a phone that is tapped).
export async function launchBrowser(options) {
  const profile = mkdtempSync(join(tmpdir(), "orvane-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ORVANE_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 800 },
    ...options,
  });
  return {
    context,
    close: async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); },
  };
}

// Runs axe-core in the page and fails with every rule broken, the elements named, when the
// page as it stands has accessibility violations.
const AXE_SCRIPT = fileURLToPath(new URL("../../node_modules/axe-core/axe.min.js", import.meta.url));
export async function expectNoAxeViolations(page, label) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ path: AXE_SCRIPT });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations.map((v) =>
    v.id + " (" + v.help + "): " + v.nodes.map((n) => n.target.join(" ")).join(", ")));
  assert.deepEqual(violations, [], "accessibility violations on " + label);
}

// Polls `check` every 100 ms until it gives a truthy value, which it returns.
export async function waitFor(check, what, ms = 10000) {
  const until = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A call to the engine's API as a test makes it: GET without a body, POST with a JSON one;
// `token` is a staff session sent as the `_orv_tok` query value.
export async function engineRequest(baseUrl, path, body, token) {
  const address = baseUrl + path.replace(/^\//, "") + (token ? (path.includes("?") ? "&" : "?") + "_orv_tok=" + token : "");
  const response = await fetch(address, body === undefined ? {} : {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body),
  });
  return { status: response.status, data: await response.json() };
}

// The two widths every screen is tried at: a desktop window and a phone.
export const SIZES = [["desktop", { width: 1380, height: 860 }], ["phone", { width: 390, height: 844 }]];

// Runs `body(label, size)` once at each width, and leaves the page at the desktop's.
export async function atBothWidths(page, body) {
  for (const [label, size] of SIZES) {
    await page.setViewportSize(size);
    await body(label, size);
  }
  await page.setViewportSize(SIZES[0][1]);
}

// Loads the interface afresh (at `view`, when given) and waits until it is ready.
export async function openEnginePage(page, baseUrl, view) {
  await page.goto("about:blank");
  await page.goto(baseUrl + (view ? "#" + view : ""));
  await page.waitForSelector("body[data-ready][data-staff-access]");
}

// Signs the member in with their PIN on the sign-in screen, signing out whoever was in.
export async function signInWithPin(page, baseUrl, userId, pin) {
  await openEnginePage(page, baseUrl, "workspace");
  if (!(await page.locator("#signinScreen").isVisible())) await page.click("#signOutBtn");
  await page.waitForSelector("#signinScreen:not([hidden])");
  await page.selectOption("#signinUser", userId);
  await page.click(".pin-key[data-key='clear']");
  for (const digit of pin) await page.click(`.pin-key[data-key="${digit}"]`);
  await page.click("#signinSubmit");
  await page.waitForSelector("#signinScreen", { state: "hidden" });
}

// Opens a workspace screen from the workspace navigation, unfolding the phone's menu first.
export async function openWorkspaceScreen(page, id) {
  const menu = page.locator("#wsMenuBtn");
  if ((await menu.isVisible()) && (await menu.getAttribute("aria-expanded")) !== "true") await menu.click();
  await page.click("#ws-tab-" + id);
  await page.waitForSelector(`#ws-tab-${id}[aria-current='page']`, { state: "attached" });
}
