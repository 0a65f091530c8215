// A desktop and a phone open on one engine at once: edits from both are all kept, and each
// screen shows the other's changes without a reload.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { engineRequest, launchBrowser, makeProgramFolder, startEngine, startFixtureServer, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

let fixtures, folder, engine, browser, desktop, phone;
const pageErrors = [];

const seedFor = (base) => [
  { id: "tone-1", title: "Test Tone", artist: "Loopback Band", category: "Music", url: `${base}/tone.wav` },
  { id: "tone-2", title: "Second Tone", artist: "Loopback Band", category: "Music", url: `${base}/song.wav` },
  { id: "tone-3", title: "Third Tone", artist: "Loopback Band", category: "Music", url: `${base}/tone.wav` },
];

const engineJson = (path, body) => engineRequest(engine.url, path, body);
const engineState = async () => (await engineJson("/api/state")).data;

async function openScreen(width, height) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("dialog", (dialog) => dialog.accept());
  await page.goto(engine.url);
  await page.waitForSelector("body[data-ready]");
  return page;
}
// Changes the screen the way the navigation does, without loading the page again.
const showView = (page, view) => page.evaluate((v) => { location.hash = v; }, view);
// The names on the playlist buttons, without their icon and track count.
const playlistNames = (page) => page.$$eval("#playlistIndex button", (nodes) => nodes.map((n) => n.lastChild.textContent.replace(/\s*\(\d+\)\s*$/, "").trim()));
const rowTitles = (page, listId) => page.$$eval(`#${listId} .row .title`, (nodes) => nodes.map((n) => n.textContent));
const shot = (page, name) => page.screenshot({ path: join(outputFolder, name + ".png") });

async function createPlaylist(page, name) {
  await showView(page, "playlists");
  await page.fill("#newPlaylistName", name);
  await page.press("#newPlaylistName", "Enter");
}
async function rowMenu(page, listId, title, item) {
  await page.locator(`#${listId} .row`, { hasText: title }).first().getByRole("button", { name: "More actions" }).click();
  await page.locator("#trackMenu").getByRole("menuitem", { name: item }).click();
}
async function saveLyrics(page, title, text) {
  await showView(page, "browse");
  await page.locator("#browseList .row", { hasText: title }).first().locator(".row-main").click();
  await page.click("#openNow");
  await page.fill("#lyricsText", text);
  await page.click("#lyricsSave");
  await page.click("#closeNow");
}

before(async () => {
  fixtures = await startFixtureServer();
  folder = makeProgramFolder(seedFor(fixtures.base));
  engine = await startEngine(folder);
  browser = await launchBrowser();
  desktop = await openScreen(1280, 800);
  phone = await openScreen(360, 740);
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (fixtures) fixtures.close();
  if (folder) folder.remove();
});

describe("two screens on one engine", { concurrency: false }, () => {
  test("interleaved playlist, library, lyrics and preset edits are all kept and both screens follow", async () => {
    await createPlaylist(desktop, "Desk mix");
    await createPlaylist(phone, "Phone mix");
    await showView(desktop, "browse");
    await showView(phone, "browse");
    // Both at the same moment: one of the two saves meets the other's newer copy.
    await Promise.all([rowMenu(desktop, "browseList", "Test Tone", "Add to library"),
      rowMenu(phone, "browseList", "Second Tone", "Add to library")]);
    await saveLyrics(desktop, "Test Tone", "Desk words");
    await saveLyrics(phone, "Second Tone", "Phone words");
    await showView(desktop, "sound");
    await desktop.selectOption("#presetSelect", "rock");
    await showView(phone, "sound");
    await phone.selectOption("#themeSelect", "dark");

    await waitFor(async () => {
      const s = await engineState();
      return s.playlists.length === 2 && s.library.length === 2 && Object.keys(s.lyrics).length === 2 &&
        s.settings.eqPreset === "rock" && s.settings.theme === "dark";
    }, "every edit stored");
    const stored = await engineState();
    assert.deepEqual(stored.playlists.map((p) => p.name).sort(), ["Desk mix", "Phone mix"]);
    assert.deepEqual(stored.library.map((t) => t.id).sort(), ["tone-1", "tone-2"]);
    assert.deepEqual(stored.lyrics, { "tone-1": "Desk words", "tone-2": "Phone words" });

    // Neither screen was loaded again: each shows what the other did.
    for (const page of [desktop, phone]) {
      await showView(page, "playlists");
      await waitFor(async () => (await playlistNames(page)).sort().join() === "Desk mix,Phone mix", "both playlists on screen");
      await showView(page, "library");
      await waitFor(async () => (await rowTitles(page, "libraryList")).sort().join() === "Second Tone,Test Tone", "both library tracks on screen");
      await showView(page, "sound");
      await waitFor(async () => (await page.inputValue("#presetSelect")) === "rock" && (await page.inputValue("#themeSelect")) === "dark", "preset and theme on screen");
    }
    assert.equal(await phone.getAttribute("html", "data-theme"), "dark");
    assert.equal(await desktop.getAttribute("html", "data-theme"), "dark");
    await shot(desktop, "two-devices-desktop");
    await shot(phone, "two-devices-phone");
  });

  test("a screen whose copy is stale makes its edit again on the newer copy", async () => {
    // The phone stops hearing of changes, then the desktop edits: the phone's copy is now old.
    await phone.route("**/api/state/events*", (route) => route.abort());
    await phone.goto("about:blank");
    await phone.goto(engine.url + "#playlists");
    await phone.waitForSelector("body[data-ready]");
    const refused = [];
    phone.on("response", (response) => { if (response.status() === 409) refused.push(response.url()); });

    await createPlaylist(desktop, "Late desk list");
    await waitFor(async () => (await engineState()).playlists.length === 3, "the desktop's playlist stored");
    await desktop.evaluate(() => { location.hash = "playlists"; });
    await showView(phone, "playlists");
    await createPlaylist(phone, "Late phone list");
    await waitFor(async () => (await engineState()).playlists.length === 4, "the phone's playlist stored beside it");
    assert.deepEqual((await engineState()).playlists.map((p) => p.name).sort(), ["Desk mix", "Late desk list", "Late phone list", "Phone mix"]);
    assert.ok(refused.length >= 1, "the phone's stale save was refused first");
    // The refusal brought the newer copy: the phone shows the desktop's list too.
    await waitFor(async () => (await playlistNames(phone)).includes("Late desk list"), "the newer copy on the phone");
    await waitFor(async () => (await playlistNames(desktop)).includes("Late phone list"), "the phone's list on the desktop");
    await phone.unroute("**/api/state/events*");
  });

  test("no page errors", () => {
    assert.deepEqual(pageErrors, []);
  });
});
