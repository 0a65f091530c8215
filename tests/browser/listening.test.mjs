// Listening as people do: cross-fades into audio that cannot be processed, broken files in the
// queue, pausing mid-fade, the phone's controls, coming back after a reload or an engine
// restart, and the keyboard and focus around lists, the track menu and the now-playing view.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { engineRequest, launchBrowser, makeProgramFolder, startEngine, startFixtureServer, toneWav, waitFor } from "./support.mjs";

let fixtures, folder, engine, browser, page, mediaRoutes;
const pageErrors = [];
const dialogs = [];

const seedFor = (base) => [
  { id: "open-1", title: "Open Tone", artist: "Loopback Band", category: "Music", url: `${base}/tone.wav` },
  { id: "closed-1", title: "Closed Episode", artist: "Elsewhere", category: "Podcast", url: `${base}/closed.wav` },
  { id: "closed-2", title: "Closed Second", artist: "Elsewhere", category: "Podcast", url: `${base}/closed.wav?second` },
  { id: "broken-1", title: "Broken File", artist: "Nobody", category: "Music", url: `${base}/broken.wav` },
  { id: "open-2", title: "Last Tone", artist: "Loopback Band", category: "Music", url: `${base}/song.wav` },
];

const engineJson = (path, body) => engineRequest(engine.url, path, body);
const engineState = async () => (await engineJson("/api/state")).data;

async function openPage(view) {
  await page.goto("about:blank");
  await page.goto(engine.url + (view ? "#" + view : ""));
  await page.waitForSelector("body[data-ready]");
}

const decks = () => page.evaluate(() => ["deckA", "deckB", "deckDirect"].map((id) => {
  const d = document.getElementById(id);
  return { id, src: d.getAttribute("src") || "", paused: d.paused, time: d.currentTime, volume: d.volume };
}));
const playingDeck = async () => (await decks()).find((d) => d.src && !d.paused && d.time > 0.2);
const nowTitle = () => page.textContent("#nowTitle");
const toastTexts = () => page.$$eval(".toast p", (nodes) => nodes.map((n) => n.textContent));
const seekTo = (seconds) => page.$eval("#seek", (seek, s) => { seek.value = String(s); seek.dispatchEvent(new Event("change")); }, seconds);
const focused = () => page.evaluate(() => {
  const el = document.activeElement;
  return el ? (el.id || el.getAttribute("aria-label") || el.title || el.textContent.trim()) : "";
});
async function clickRow(listId, title) {
  await page.locator(`#${listId} .row`, { hasText: title }).first().locator(".row-main").click();
}

// Both widths the player is made for; the phone is a 360-pixel touch screen.
async function atWidth(width, body) {
  await page.setViewportSize(width === "phone" ? { width: 360, height: 740 } : { width: 1280, height: 800 });
  try { await body(); } finally { await page.setViewportSize({ width: 1280, height: 800 }); }
}

before(async () => {
  fixtures = await startFixtureServer();
  folder = makeProgramFolder(seedFor(fixtures.base));
  engine = await startEngine(folder);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  page.on("dialog", (dialog) => { dialogs.push(dialog.type()); dialog.accept(); });
  const files = await engineJson("/api/media/files");
  mediaRoutes = files.status === 200 && files.data.ok === true;
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (fixtures) fixtures.close();
  if (folder) folder.remove();
});

describe("listening", { concurrency: false }, () => {
  for (const width of ["desktop", "phone"]) {
    test(`${width}: with cross-fade on, unprocessable audio still plays and a broken file is skipped`, () => atWidth(width, async () => {
      await engineJson("/api/settings", { crossfadeSecs: 2, repeatMode: "off", shuffle: false, resume: null });
      await openPage();
      await clickRow("browseList", "Open Tone");
      await waitFor(playingDeck, "the first track");
      await seekTo(10.5);
      // The episode's server sends no CORS headers: it must play on the plain deck, and keep
      // playing well past the fade, not fall silent.
      await waitFor(async () => (await nowTitle()) === "Closed Episode", "the advance to the episode");
      const direct = await waitFor(async () => (await decks()).find((d) => d.id === "deckDirect" && !d.paused && d.time > 3.5), "the episode playing past the fade");
      assert.ok(direct.volume > 0.5, "the episode plays at volume " + direct.volume);
      assert.equal(await page.getAttribute("#playBtn", "aria-label"), "Pause");
      // Picked while the first plays unprocessed: the plain deck is not faded out under it.
      await clickRow("browseList", "Closed Second");
      await waitFor(async () => (await decks()).find((d) => d.id === "deckDirect" && !d.paused && d.time > 3.5 && /second/.test(d.src)),
        "the second episode playing past the fade");
      assert.equal(await page.getAttribute("#playBtn", "aria-label"), "Pause");
      await seekTo(11);
      await waitFor(async () => (await nowTitle()) === "Last Tone" && (await playingDeck()), "the broken file skipped", 15000);
      const notes = await toastTexts();
      assert.ok(notes.some((t) => t.includes("Skipped \u201cBroken File\u201d")), "no note about the skip: " + notes.join(" | "));
      assert.ok(!notes.some((t) => t.startsWith("Could not play")), "the skip was reported as a failure");
      await page.click("#playBtn");
    }));
  }

  test("pausing during a cross-fade silences both decks, and Play goes on with the track in the bar", async () => {
    await engineJson("/api/settings", { crossfadeSecs: 4, repeatMode: "off", shuffle: false });
    const [open, , , , last] = seedFor(fixtures.base);
    await engineJson("/api/state/put", { section: "library", value: [open, last] });
    await openPage("library");
    await clickRow("libraryList", "Open Tone");
    await waitFor(playingDeck, "the first track");
    await seekTo(9);
    const fading = () => decks().then((all) => all.filter((d) => d.src && !d.paused).length === 2);
    await waitFor(fading, "both decks playing during the fade");
    await page.click("#playBtn");
    // Well within the 4 s fade: the outgoing track must have stopped too.
    await new Promise((r) => setTimeout(r, 400));
    assert.deepEqual((await decks()).filter((d) => !d.paused).map((d) => d.id), []);
    await page.click("#playBtn");
    const deck = await waitFor(playingDeck, "playback again");
    assert.equal(await nowTitle(), "Last Tone");
    assert.equal((await decks()).filter((d) => d.src && !d.paused).length, 1, "the old track came back");
    assert.match(deck.src, /song\.wav/);
    await page.click("#playBtn");
  });

  test("after a failure Play tries the track in the bar again, not another one", async () => {
    await engineJson("/api/settings", { crossfadeSecs: 0 });
    await openPage();
    await clickRow("browseList", "Broken File");
    await waitFor(async () => (await toastTexts()).some((t) => t.startsWith("Could not play \u201cBroken File\u201d")), "the failure");
    await page.evaluate(() => document.querySelectorAll(".toast").forEach((t) => t.remove()));
    await page.click("#playBtn");
    await waitFor(async () => (await toastTexts()).some((t) => t.startsWith("Could not play \u201cBroken File\u201d")), "the second try");
    assert.equal(await nowTitle(), "Broken File");
    assert.equal(await playingDeck(), undefined, "another track started");
  });

  test("phone: shuffle, repeat, volume and mute are reachable, and the section strip follows the section", () => atWidth("phone", async () => {
    await engineJson("/api/settings", { shuffle: false, repeatMode: "off", volume: 0.85 });
    await openPage("sound");
    const strip = await page.evaluate(() => {
      const list = document.getElementById("navList"), box = list.getBoundingClientRect();
      const link = list.querySelector("a[aria-current='page']").getBoundingClientRect();
      return { inView: link.left >= box.left && link.right <= box.right, edges: document.querySelector(".sidenav").className };
    });
    assert.ok(strip.inView, "the current section lies outside the strip");
    assert.match(strip.edges, /more-before/);
    await openPage();
    assert.match(await page.getAttribute(".sidenav", "class"), /more-after/);

    await clickRow("browseList", "Open Tone");
    await page.click("#openNow");
    for (const name of ["Shuffle", "Repeat: off", "Mute"]) {
      const control = page.locator("#nowView").getByRole("button", { name, exact: true });
      assert.ok(await control.isVisible(), name + " is not on the phone");
      const box = await control.boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= 360, name + " lies outside the screen");
    }
    await page.locator("#nowView").getByRole("button", { name: "Shuffle" }).click();
    await page.locator("#nowView").getByRole("button", { name: "Repeat: off" }).click();
    await page.locator("#nowView").getByRole("slider", { name: "Volume" }).fill("0.4");
    await waitFor(async () => { const s = (await engineState()).settings; return s.shuffle === true && s.repeatMode === "all" && s.volume === 0.4; }, "the phone's choices stored");
    await page.locator("#nowView").getByRole("button", { name: "Mute" }).click();
    assert.deepEqual([await page.getAttribute("#nvMute", "aria-label"), await page.getAttribute("#muteBtn", "aria-label")], ["Unmute", "Unmute"]);
    assert.equal(await page.inputValue("#nvVolume"), "0");
    await page.click("#closeNow");
    await page.click("#playBtn");
    await engineJson("/api/settings", { shuffle: false, repeatMode: "off", volume: 0.85 });
  }));

  test("the track, queue and position come back paused after a reload and after an engine restart", async () => {
    await engineJson("/api/settings", { crossfadeSecs: 0, shuffle: false, repeatMode: "off" });
    await openPage();
    await clickRow("browseList", "Closed Episode");
    await waitFor(playingDeck, "playback");
    await seekTo(6);
    await waitFor(async () => (await playingDeck()).time >= 6, "the seek");
    await page.click("#playBtn");
    await waitFor(async () => { const r = (await engineState()).settings.resume; return r && r.time >= 6; }, "the place stored");

    const comesBack = async () => {
      await openPage();
      assert.equal(await nowTitle(), "Closed Episode");
      assert.equal(await playingDeck(), undefined, "playback started by itself");
      await page.click("#playBtn");
      const deck = await waitFor(playingDeck, "playback from the stored place");
      assert.match(deck.src, /closed\.wav/);
      assert.ok(deck.time >= 5.5, "started at " + deck.time);
      await page.click("#nextBtn");
      await waitFor(async () => (await nowTitle()) === "Closed Second", "the stored queue going on");
      await page.click("#prevBtn");
      await waitFor(async () => (await nowTitle()) === "Closed Episode" && (await playingDeck()), "back in the queue");
      await seekTo(6);
      await page.click("#playBtn");
      await waitFor(async () => { const r = (await engineState()).settings.resume; return r && r.time >= 6; }, "the place stored again");
    };
    await comesBack();
    await engine.stop();
    engine = await startEngine(folder);
    await comesBack();
  });

  test("scan results stay until the next scan, feeds open with their episodes, a refused edit is taken back", async (t) => {
    if (!mediaRoutes) return t.skip("media routes are not in this engine");
    const music = mkdtempSync(join(tmpdir(), "orvane-listening-"));
    try {
      writeFileSync(join(music, "Kept Artist - Kept Song.wav"), toneWav(2, 330));
      await openPage("computer");
      await page.fill("#folderInput", music);
      await page.click("#scanBtn");
      await page.waitForSelector("#computerList .row:has-text('Kept Song')");
      await openPage("computer");
      await page.waitForSelector("#computerList .row:has-text('Kept Song')");
    } finally {
      rmSync(music, { recursive: true, force: true });
    }

    await engineJson("/api/settings", { feeds: [{ url: `${fixtures.base}/feed.xml`, title: "Loopback Podcast" }] });
    await openPage("feeds");
    await page.waitForSelector("#feedList .row:has-text('Episode One')");

    await engineJson("/api/state/put", { section: "library", value: [] });
    await openPage();
    await page.route("**/api/state/put", (route) => route.fulfill({ status: 403, contentType: "application/json", body: JSON.stringify({ ok: false, error: "Not today." }) }));
    try {
      await page.locator("#browseList .row", { hasText: "Open Tone" }).getByRole("button", { name: "More actions" }).click();
      await page.locator("#trackMenu").getByRole("menuitem", { name: "Add to library" }).click();
      await waitFor(async () => (await toastTexts()).some((x) => x.includes("Not today.")), "the refusal shown");
      await page.click("a[data-view='library']");
      await waitFor(() => page.$$eval("#libraryList .row", (rows) => rows.length === 0), "the refused addition taken back");
    } finally {
      await page.unroute("**/api/state/put");
    }
  });

  test("unsaved lyrics are saved when the track changes, and leaving the page with them asks first", async () => {
    await engineJson("/api/state/put", { section: "lyrics", value: {} });
    await openPage();
    await clickRow("browseList", "Open Tone");
    await page.click("#openNow");
    await page.fill("#lyricsText", "Words typed and never saved");
    await page.click("#nextBtn");
    await waitFor(async () => (await engineState()).lyrics["open-1"] === "Words typed and never saved", "the lyrics saved");
    assert.equal(await page.inputValue("#lyricsText"), "");
    await page.click("#playBtn");
    await page.locator("#lyricsText").pressSequentially("More words");
    dialogs.length = 0;
    await openPage();
    assert.deepEqual(dialogs, ["beforeunload"]);
  });

  for (const width of ["desktop", "phone"]) {
    test(`${width}: focus stays put when lists redraw, and the track menu keeps its keys to itself`, () => atWidth(width, async () => {
      await engineJson("/api/settings", { volume: 0.85 });
      await openPage();
      const row = page.locator("#browseList .row", { hasText: "Last Tone" }).locator(".row-main");
      await row.focus();
      await page.keyboard.press("Enter");
      await waitFor(async () => (await nowTitle()) === "Last Tone", "the track change");
      assert.equal(await page.evaluate(() => document.activeElement.closest(".row") && document.activeElement.closest(".row").textContent.includes("Last Tone")), true,
        "the focus left the row: " + await focused());

      // The menu's arrows move inside it; Escape closes it and nothing else.
      await page.click("#openNow");
      await page.click("#nvMore");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("ArrowUp");
      await page.keyboard.press("Escape");
      assert.equal(await page.isHidden("#trackMenu"), true);
      assert.equal(await page.isVisible("#nowView"), true, "Escape closed the now-playing view too");
      assert.equal(await focused(), "nvMore");
      await new Promise((r) => setTimeout(r, 500));
      assert.equal((await engineState()).settings.volume, 0.85, "the menu's arrows changed the volume");

      // Tab goes round the now-playing view and the bar, never behind the view.
      for (let i = 0; i < 25; i++) {
        await page.keyboard.press(i % 5 === 4 ? "Shift+Tab" : "Tab");
        const inside = await page.evaluate(() => !!document.activeElement.closest("#nowView, .nowbar"));
        assert.ok(inside, "Tab left the now-playing view for " + await focused());
      }
      await page.keyboard.press("Escape");
      assert.equal(await page.isHidden("#nowView"), true);
      await page.click("#playBtn");
    }));
  }

  test("focus stays on the playlist after renaming it and on the next track after removing one", async () => {
    await engineJson("/api/state/put", { section: "playlists", value: [{ id: "pl-1", name: "Trip", tracks: seedFor(fixtures.base).slice(0, 3) }] });
    await openPage("playlists");
    await page.getByRole("button", { name: "Remove Open Tone from the playlist" }).click();
    await waitFor(async () => (await focused()) === "Remove Closed Episode from the playlist", "the focus on the next track's button");
    await page.getByRole("button", { name: "Rename" }).click();
    await page.fill("input[aria-label='Playlist name']", "Long trip");
    await page.press("input[aria-label='Playlist name']", "Enter");
    await waitFor(async () => (await focused()).endsWith("Rename"), "the focus back on Rename");
    await waitFor(async () => (await engineState()).playlists[0].name === "Long trip", "the rename saved");
  });

  test("no script error happened on any page", () => {
    assert.deepEqual(pageErrors, []);
  });
});
