// The player in headless Chromium against the real engine in a private program folder.
// Screenshots of the main screens land in ORVANE_TEST_OUTPUT (desktop and phone widths).
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { engineRequest, launchBrowser, makeProgramFolder, startEngine, startFixtureServer, toneWav, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const ROCK_BANDS = [4, 3, 2, 0, -1, 0, 2, 3, 4, 4];

let fixtures, folder, engine, browser, page, mediaRoutes;
const pageErrors = [];

const seedFor = (base) => [
  { id: "tone-1", title: "Test Tone", artist: "Loopback Band", album: "Fixtures", genre: "Test", category: "Music", url: `${base}/tone.wav`, artwork: "/api/track-icon/vinyl" },
  { id: "tone-2", title: "Second Tone", artist: "Loopback Band", album: "Fixtures", genre: "Test", category: "Music", url: `${base}/song.wav`, artwork: "/api/track-icon/piano" },
  { id: "radio-1", title: "Loopback FM", artist: "Loopback", album: "Live", category: "Radio", url: `${base}/radio.mp3`, artwork: "/api/track-icon/radio-wave" },
];

const engineJson = (path, body) => engineRequest(engine.url, path, body);
const engineState = async () => (await engineJson("/api/state")).data;

// A full load every time (a bare change of the #view part would not reload the page).
async function openPage(view) {
  await page.goto("about:blank");
  await page.goto(engine.url + (view ? "#" + view : ""));
  await page.waitForSelector("body[data-ready]");
}

const shot = (name) => page.screenshot({ path: join(outputFolder, name + ".png") });
const toastTexts = () => page.$$eval(".toast p", (nodes) => nodes.map((n) => n.textContent));
const rowTitles = (listId) => page.$$eval(`#${listId} .row .title`, (nodes) => nodes.map((n) => n.textContent));

// The deck that is playing now, as the page sees it.
const activeDeck = () => page.evaluate(() => {
  const decks = ["deckA", "deckB", "deckDirect"].map((id) => document.getElementById(id));
  const deck = decks.find((d) => d.getAttribute("src") && !d.paused) || decks.find((d) => d.getAttribute("src"));
  return deck ? { id: deck.id, src: deck.getAttribute("src"), time: deck.currentTime, paused: deck.paused, duration: deck.duration } : null;
});

async function clickRow(listId, title) {
  await page.locator(`#${listId} .row`, { hasText: title }).first().locator(".row-main").click();
}
async function rowMenu(listId, title, item) {
  await page.locator(`#${listId} .row`, { hasText: title }).first().getByRole("button", { name: "More actions" }).click();
  await page.locator("#trackMenu").getByRole("menuitem", { name: item }).click();
}

before(async () => {
  fixtures = await startFixtureServer();
  folder = makeProgramFolder(seedFor(fixtures.base));
  engine = await startEngine(folder);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("dialog", (dialog) => dialog.accept());
  const files = await engineJson("/api/media/files");
  mediaRoutes = files.status === 200 && files.data.ok === true;
  if (!mediaRoutes) console.log("# media routes are not in this engine: the scan, offline and recording paths are skipped");
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (fixtures) fixtures.close();
  if (folder) folder.remove();
});

describe("player interface", { concurrency: false }, () => {
  test("loads the stored state: catalogue with artwork, settings in their controls", async () => {
    await openPage();
    assert.deepEqual((await rowTitles("browseList")).slice(0, 3), ["Test Tone", "Second Tone", "Loopback FM"]);
    const art = await page.$eval("#browseList .row img", (img) => img.complete && img.naturalWidth > 0 && img.getAttribute("src"));
    assert.equal(art, "/api/track-icon/vinyl");
    assert.equal(await page.inputValue("#volume"), "0.85");
    assert.equal(await page.inputValue("#presetSelect"), "flat");
    await shot("desktop-browse");
  });

  test("searches as the user types and shows the engine's matches", async () => {
    await openPage();
    await page.fill("#search", "second");
    await waitFor(async () => (await rowTitles("searchList")).join() === "Second Tone", "search results");
    assert.equal(await page.isVisible("#view-search"), true);
    await page.fill("#search", "no such music anywhere");
    await page.waitForSelector("#searchList .empty:text('No tracks match')");
    await page.fill("#search", "");
    await page.waitForSelector("#view-browse:visible");
  });

  test("plays a track through the equaliser, seeks, and remembers it as recently played", async () => {
    await openPage();
    await clickRow("browseList", "Test Tone");
    const playing = await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.3 && d; }, "playback");
    assert.notEqual(playing.id, "deckDirect", "a track with open CORS headers plays through the Web Audio graph");
    assert.equal(await page.textContent("#nowTitle"), "Test Tone");
    assert.equal(await page.getAttribute("#playBtn", "aria-label"), "Pause");
    assert.deepEqual(await page.evaluate(() => [navigator.mediaSession.metadata.title, navigator.mediaSession.metadata.artist]),
      ["Test Tone", "Loopback Band"]);

    await page.$eval("#seek", (seek) => { seek.value = "8"; seek.dispatchEvent(new Event("change")); });
    await waitFor(async () => { const d = await activeDeck(); return d.time >= 8 && d.time < 11; }, "the seek to 8 s");
    await page.locator("body").press("ArrowLeft");
    await waitFor(async () => (await activeDeck()).time < 7, "the 5 s step back");

    // The played row keeps the focus (Space there would play it again): leave it first.
    await page.evaluate(() => document.activeElement.blur());
    await page.locator("body").press(" ");
    await waitFor(async () => (await activeDeck()).paused, "pause by the space bar");
    await waitFor(async () => { const s = await engineState(); return s.recent[0] && s.recent[0].id === "tone-1"; }, "recent saved");

    await page.click("#openNow");
    await page.fill("#lyricsText", "La la la, a loopback song");
    await page.click("#lyricsSave");
    await waitFor(async () => (await engineState()).lyrics["tone-1"] === "La la la, a loopback song", "lyrics saved");
    await shot("desktop-now-playing");
    await page.click("#closeNow");
  });

  test("audio whose server forbids processing still plays, unprocessed, with a note saying so", async () => {
    await openPage();
    await page.evaluate((url) => window.OrvanePlayer.play({ id: "closed-1", title: "Closed Tone", artist: "Elsewhere", url }), `${fixtures.base}/closed.wav`);
    const deck = await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.2 && d; }, "playback");
    assert.equal(deck.id, "deckDirect");
    assert.match(await page.textContent("#nvNote"), /equaliser and visualiser are off/);
    await page.click("#playBtn");
  });

  test("cross-fades into the next track on two decks, and repeat-one starts the track again", async () => {
    await engineJson("/api/settings", { crossfadeSecs: 3, repeatMode: "off", shuffle: false, playbackSpeed: 1 });
    await openPage();
    await clickRow("browseList", "Test Tone");
    await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.2; }, "playback");
    await page.$eval("#seek", (seek) => { seek.value = "7.5"; seek.dispatchEvent(new Event("change")); });
    const bothPlaying = () => page.evaluate(() => ["deckA", "deckB"].every((id) => {
      const deck = document.getElementById(id);
      return deck.getAttribute("src") && !deck.paused;
    }));
    await waitFor(bothPlaying, "both decks playing during the fade");
    assert.equal(await page.textContent("#nowTitle"), "Second Tone");
    await waitFor(async () => !(await bothPlaying()), "the old deck stopped after the fade", 8000);

    await engineJson("/api/settings", { crossfadeSecs: 0, repeatMode: "one" });
    await openPage();
    assert.equal(await page.getAttribute("#repeatBtn", "aria-label"), "Repeat: one");
    await clickRow("browseList", "Second Tone");
    await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.2; }, "playback");
    await page.$eval("#seek", (seek) => { seek.value = "11.5"; seek.dispatchEvent(new Event("change")); });
    await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.1 && d.time < 3; }, "the same track again");
    assert.equal(await page.textContent("#nowTitle"), "Second Tone");
    await page.click("#repeatBtn");
    await waitFor(async () => (await engineState()).settings.repeatMode === "off", "repeat turned off");
    await page.click("#playBtn");
  });

  test("every control has a name for screen readers and the keyboard reaches the player", async () => {
    await openPage();
    const views = ["browse", "library", "playlists", "recent", "computer", "offline", "radio", "feeds", "sound", "workspace"];
    for (const view of views) {
      await page.click(`a[data-view='${view}']`);
      const unnamed = await page.evaluate(() => Array.from(document.querySelectorAll("button, input, select, textarea, a[href]"))
        .filter((el) => el.getClientRects().length || el.type === "file")
        .filter((el) => !(el.getAttribute("aria-label") || el.getAttribute("aria-labelledby") || (el.labels && el.labels.length) || el.textContent.trim()))
        .map((el) => el.outerHTML.slice(0, 90)));
      assert.deepEqual(unnamed, [], "controls without a name in " + view);
    }
    await page.click("a[data-view='browse']");
    let reached = false;
    for (let i = 0; i < 40 && !reached; i++) {
      await page.keyboard.press("Tab");
      reached = await page.evaluate(() => document.activeElement && document.activeElement.id === "playBtn");
    }
    assert.ok(reached, "Tab never reached the play button");
  });

  test("a preset is applied by the engine, kept across a reload, and a manual band turns it custom", async () => {
    await openPage("sound");
    await page.selectOption("#presetSelect", "rock");
    await waitFor(async () => (await engineState()).settings.eqPreset === "rock", "the preset stored");
    assert.deepEqual((await engineState()).settings.eqBands, ROCK_BANDS);
    await openPage("sound");
    assert.equal(await page.inputValue("#presetSelect"), "rock");
    assert.equal(await page.inputValue("#eqBand0"), "4");
    await shot("desktop-sound");

    await page.focus("#eqBand4");
    await page.keyboard.press("ArrowRight");
    await waitFor(async () => (await engineState()).settings.eqPreset === "custom", "the manual band stored");
    assert.equal((await engineState()).settings.eqBands[4], 0);
    await page.selectOption("#speed", "1.25");
    await page.selectOption("#themeSelect", "dark");
    await waitFor(async () => { const s = (await engineState()).settings; return s.playbackSpeed === 1.25 && s.theme === "dark"; }, "speed and theme stored");
    await openPage("sound");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(await page.inputValue("#speed"), "1.25");
    await shot("desktop-sound-dark");
  });

  test("playlists are created, filled, reordered, renamed and still there after a reload", async () => {
    await openPage("playlists");
    await page.fill("#newPlaylistName", "Road trip");
    await page.press("#newPlaylistName", "Enter");
    await page.click("a[data-view='browse']");
    await rowMenu("browseList", "Test Tone", "Add to “Road trip”");
    await rowMenu("browseList", "Second Tone", "Add to “Road trip”");
    await page.click("a[data-view='playlists']");
    await page.getByRole("button", { name: "Move Second Tone up" }).click();
    await page.getByRole("button", { name: "Rename" }).click();
    await page.fill("input[aria-label='Playlist name']", "Long road trip");
    await page.press("input[aria-label='Playlist name']", "Enter");
    await waitFor(async () => {
      const lists = (await engineState()).playlists;
      return lists.length === 1 && lists[0].name === "Long road trip" && lists[0].tracks.map((t) => t.id).join() === "tone-2,tone-1";
    }, "the playlist saved");

    await openPage("playlists");
    assert.match(await page.textContent("#playlistIndex"), /Long road trip \(2\)/);
    assert.deepEqual(await rowTitles("playlistTracks"), ["Second Tone", "Test Tone"]);
    await shot("desktop-playlists");
    await page.getByRole("button", { name: "Delete" }).click();
    // The page's own dialog asks first; cancelling keeps the playlist.
    await page.locator("dialog").getByRole("button", { name: "Cancel" }).click();
    assert.equal((await engineState()).playlists.length, 1);
    await page.getByRole("button", { name: "Delete" }).click();
    await page.locator("dialog").getByRole("button", { name: "Delete playlist" }).click();
    await waitFor(async () => (await engineState()).playlists.length === 0, "the playlist deleted");
  });

  test("the library keeps tracks added from any list", async () => {
    await openPage();
    await rowMenu("browseList", "Second Tone", "Add to library");
    await waitFor(async () => (await engineState()).library.some((t) => t.id === "tone-2"), "the library saved");
    await openPage("library");
    assert.deepEqual(await rowTitles("libraryList"), ["Second Tone"]);
  });

  test("an engine error is shown to the user in its own words", async () => {
    const missing = "/no/such/folder/for/orvane";
    const direct = await engineJson("/api/media/scan-folder", { folder: missing });
    assert.equal(direct.data.ok, false);
    await openPage("computer");
    await page.fill("#folderInput", missing);
    await page.click("#scanBtn");
    await waitFor(async () => (await toastTexts()).some((t) => t.includes(direct.data.error)), "the error toast");
    assert.equal(await page.getAttribute(".toast.error", "role"), "alert");
  });

  test("a 20,000-track catalogue stays virtual: few rows in the page, every track reachable", async () => {
    const catalog = Array.from({ length: 20000 }, (_, i) => ({
      id: "big-" + i, title: "Big Track " + i, artist: "Artist " + (i % 97), album: "Album " + (i % 31), category: "Music", url: `${fixtures.base}/tone.wav`,
    }));
    assert.equal((await engineJson("/api/state/put", { section: "catalog", value: catalog })).data.ok, true);
    await openPage();
    await page.waitForSelector("#browseList .row");
    assert.match(await page.textContent("#browseTitle"), /20,000 tracks/);
    const counted = () => page.$$eval(".row", (rows) => rows.length);
    assert.ok(await counted() <= 200, "rows in the page: " + await counted());
    await page.$eval("#browseList", (list) => { list.scrollTop = list.scrollHeight; });
    await page.waitForSelector("#browseList .row:has-text('Big Track 19999')");
    assert.ok(await counted() <= 200);
    await page.locator("#browseList .row", { hasText: "Big Track 19999" }).locator(".row-main").focus();
    await page.keyboard.press("Home");
    await page.waitForSelector("#browseList .row:has-text('Big Track 0') .row-main:focus");
    await page.fill("#search", "big track 1999");
    await waitFor(async () => (await rowTitles("searchList")).includes("Big Track 19990"), "search in the big catalogue");
    await page.fill("#search", "");
    assert.equal((await engineJson("/api/state/put", { section: "catalog", value: seedFor(fixtures.base) })).data.ok, true);
  });

  test("fits a 360-pixel phone screen", async () => {
    await page.setViewportSize({ width: 360, height: 740 });
    try {
      await openPage();
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, "the page is wider than the phone by " + overflow + " px");
      for (const id of ["playBtn", "nextBtn", "prevBtn", "search", "openNow"]) {
        const box = await page.locator("#" + id).boundingBox();
        assert.ok(box && box.x >= 0 && box.x + box.width <= 360, id + " lies outside the screen");
      }
      await shot("phone-browse");
      await clickRow("browseList", "Second Tone");
      await page.click("#openNow");
      await shot("phone-now-playing");
      await page.click("#closeNow");
      await openPage("sound");
      await shot("phone-sound");
      await openPage("radio");
      await shot("phone-radio");
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  test("music on this computer: scan a folder, play a file, add the scan to the library", async (t) => {
    if (!mediaRoutes) return t.skip("media routes are not in this engine");
    const music = mkdtempSync(join(tmpdir(), "orvane-music-folder-"));
    try {
      writeFileSync(join(music, "Folder Artist - Folder Song.wav"), toneWav(6, 330));
      await openPage("computer");
      await page.fill("#folderInput", music);
      await page.click("#scanBtn");
      await page.waitForSelector("#computerList .row:has-text('Folder Song')");
      await clickRow("computerList", "Folder Song");
      const deck = await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.2 && d; }, "local playback");
      assert.match(deck.src, /^\/api\/media\/local\/loc_/);
      await page.click("#scanAddAll");
      await waitFor(async () => (await engineState()).library.some((x) => x.title === "Folder Song"), "the scan in the library");
      // The folder is stored with the next (debounced) settings save.
      await waitFor(async () => (await engineState()).settings.musicFolder === music, "the music folder setting");
    } finally {
      rmSync(music, { recursive: true, force: true });
    }
  });

  test("offline: import a file, save a track offline, play and delete them", async (t) => {
    if (!mediaRoutes) return t.skip("media routes are not in this engine");
    const upload = join(folder.base, "My Upload.wav");
    writeFileSync(upload, toneWav(3, 550));
    await openPage("offline");
    await page.setInputFiles("#importInput", upload);
    await page.waitForSelector("#offlineList .row:has-text('My Upload')");
    await openPage();
    await rowMenu("browseList", "Second Tone", "Save offline");
    await waitFor(async () => (await toastTexts()).some((x) => x.includes("Saved offline")), "the download", 30000);
    await openPage("offline");
    await page.waitForSelector("#offlineList .row:has-text('Second Tone')");
    // The saved track keeps its artist.
    assert.match(await page.locator("#offlineList .row", { hasText: "Second Tone" }).textContent(), /Loopback Band/);
    assert.deepEqual(await rowTitles("offlineList").then((titles) => titles.filter((x) => x.includes("Second Tone"))), ["Second Tone"]);
    assert.match(await page.textContent("#offlineTotal"), /2 files/);
    await clickRow("offlineList", "My Upload");
    await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.2 && /\/api\/media\/file\//.test(d.src); }, "offline playback");
    await shot("desktop-offline");
    await page.getByRole("button", { name: "Delete My_Upload.wav" }).click();
    await page.locator("dialog").getByRole("button", { name: "Delete file" }).click();
    await waitFor(async () => !(await rowTitles("offlineList")).includes("My Upload"), "the deletion");
  });

  test("radio: record a station, watch the live status, find the recording offline", async (t) => {
    if (!mediaRoutes) return t.skip("media routes are not in this engine");
    await openPage("radio");
    await clickRow("radioList", "Loopback FM");
    await page.click("#recordBtn");
    await waitFor(async () => /Recording .*KB/.test(await page.textContent("#recordStatus")), "the live recording status", 15000);
    await shot("desktop-radio-recording");
    await page.click("#recordBtn");
    await waitFor(async () => (await toastTexts()).some((x) => x.startsWith("Recording saved")), "the stop");
    await openPage("offline");
    await page.waitForSelector("#offlineList .row:has-text('Loopback FM')");
  });

  test("feeds: add a feed fetched through the engine and play an episode", async (t) => {
    if (!mediaRoutes) return t.skip("media routes are not in this engine");
    await openPage("feeds");
    await page.fill("#feedUrl", `${fixtures.base}/feed.xml`);
    await page.click("#feedForm button[type='submit']");
    await page.waitForSelector("#feedList .row:has-text('Episode One')");
    await waitFor(async () => ((await engineState()).settings.feeds || []).some((f) => f.title === "Loopback Podcast"), "the feed saved");
    await clickRow("feedList", "Episode One");
    await waitFor(async () => { const d = await activeDeck(); return d && !d.paused && d.time > 0.2; }, "episode playback");
  });

  test("no script error happened on any page", () => {
    assert.deepEqual(pageErrors, []);
  });
});
