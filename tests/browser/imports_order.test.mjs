// Imports that never replace or accept the wrong file, messages that say what happened, and
// lists in the order people expect: offline files, feeds, "This computer" and playlists, at
// desktop and at phone width.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, makeProgramFolder, startEngine, toneWav, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

// The engine runs as on a computer without a desktop, where no folder dialog can be shown.
delete process.env.DISPLAY;
delete process.env.WAYLAND_DISPLAY;

const syncsafe = (n) => Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);
const textFrame = (id, text) => {
  const body = Buffer.concat([Buffer.from([3]), Buffer.from(text, "utf8")]);
  return Buffer.concat([Buffer.from(id), syncsafe(body.length), Buffer.alloc(2), body]);
};

// A WAV file whose "id3 " chunk names its title and artist.
function taggedWav(seconds, title, artist) {
  const frames = Buffer.concat([textFrame("TIT2", title), textFrame("TPE1", artist)]);
  let tag = Buffer.concat([Buffer.from("ID3"), Buffer.from([4, 0, 0]), syncsafe(frames.length), frames]);
  if (tag.length % 2) tag = Buffer.concat([tag, Buffer.alloc(1)]);
  const chunkHeader = Buffer.alloc(8);
  chunkHeader.write("id3 ", 0);
  chunkHeader.writeUInt32LE(tag.length, 4);
  const wav = Buffer.concat([toneWav(seconds, 330), chunkHeader, tag]);
  wav.writeUInt32LE(wav.length - 8, 4);
  return wav;
}

// Stands in for the web: a feed, an ordinary web page, audio, and 404 for everything else.
function startWeb() {
  const tone = toneWav(3);
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    if (path === "/tone.wav") return response.writeHead(200, { "Content-Type": "audio/wav" }).end(tone);
    if (path === "/feed.xml") {
      return response.writeHead(200, { "Content-Type": "application/rss+xml" }).end(`<?xml version="1.0"?>
        <rss version="2.0"><channel><title>Loopback Podcast</title><item><title>Only Episode</title>
        <enclosure url="${server.base}/tone.wav" type="audio/wav" length="${tone.length}"/></item></channel></rss>`);
    }
    if (path === "/page.html") {
      return response.writeHead(200, { "Content-Type": "text/html" })
        .end("<html><head><title>Welcome</title></head><body><p>Our podcast is great.</p></body></html>");
    }
    response.writeHead(404, { "Content-Type": "text/html" }).end("<html><body>Not found</body></html>");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    server.base = `http://127.0.0.1:${server.address().port}`;
    resolve({ base: server.base, close: () => server.close() });
  }));
}

let web, folder, engine, browser, page, scratch, closedPort;

// A loopback port on which nothing listens: a server that cannot be reached.
function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
  });
}

async function openPage(view) {
  await page.goto("about:blank");
  await page.goto(engine.url + "#" + view);
  await page.waitForSelector("body[data-ready]");
}
const shot = (name) => page.screenshot({ path: join(outputFolder, name + ".png") });
const toastTexts = () => page.$$eval(".toast p", (nodes) => nodes.map((n) => n.textContent));
const waitForToast = (pattern) => waitFor(async () => (await toastTexts()).find((t) => pattern.test(t)), "a message matching " + pattern);
const rowTitles = (listId) => page.$$eval(`#${listId} .row .title`, (nodes) => nodes.map((n) => n.textContent));
const engineJson = async (path) => (await fetch(engine.url + path.replace(/^\//, ""))).json();
const offlineFiles = async () => (await engineJson("/api/media/files")).files;

before(async () => {
  web = await startWeb();
  closedPort = await freePort();
  folder = makeProgramFolder([
    { id: "t-one", title: "Track One", artist: "Loopback", category: "Music", url: `${web.base}/tone.wav` },
    { id: "t-two", title: "Track Two", artist: "Loopback", category: "Music", url: `${web.base}/tone.wav` },
    { id: "t-three", title: "Track Three", artist: "Loopback", category: "Music", url: `${web.base}/tone.wav` },
    { id: "t-gone", title: "Moved Away", artist: "Loopback", category: "Music", url: `${web.base}/moved.mp3` },
    { id: "t-offline", title: "Nowhere Song", artist: "Loopback", category: "Music", url: `http://127.0.0.1:${closedPort}/song.mp3` },
  ]);
  engine = await startEngine(folder);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  scratch = mkdtempSync(join(tmpdir(), "orvane-imports-"));
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (web) web.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  if (folder) folder.remove();
});

for (const [width, viewport] of [["desktop", { width: 1280, height: 800 }], ["phone", { width: 360, height: 740 }]]) {
  describe(`at ${width} width`, () => {
    before(() => page.setViewportSize(viewport));

    test("offline imports keep every file, refuse what is not audio, show tags and sort by date or name", async () => {
      const mediaDir = join(folder.base, "data", "media");
      writeFileSync(join(mediaDir, `a_early_${width}.wav`), toneWav(1));
      writeFileSync(join(mediaDir, `z_late_${width}.wav`), toneWav(1));
      utimesSync(join(mediaDir, `a_early_${width}.wav`), new Date("2020-01-01"), new Date("2020-01-01"));
      utimesSync(join(mediaDir, `z_late_${width}.wav`), new Date("2024-01-01"), new Date("2024-01-01"));
      await openPage("offline");

      const name = `Evening ${width}.wav`;
      const safe = `Evening_${width}`;
      const first = taggedWav(2, `Tagged Evening ${width}`, "Zoë Ångström");
      await page.setInputFiles("#importInput", { name, mimeType: "audio/wav", buffer: first });
      await waitForToast(new RegExp(`Imported .${safe}\\.wav`));
      await page.setInputFiles("#importInput", { name, mimeType: "audio/wav", buffer: toneWav(1) });
      await waitForToast(new RegExp(`as .${safe}_2\\.wav.*already kept`));
      await page.setInputFiles("#importInput", { name: `script ${width}.mp3`, mimeType: "audio/mpeg", buffer: Buffer.from("#!/bin/sh\nrm -rf ~\n") });
      await waitForToast(/not audio the player can use.*not imported/);

      const names = (await offlineFiles()).map((f) => f.fileName);
      assert.ok(names.includes(`${safe}.wav`) && names.includes(`${safe}_2.wav`), names.join(", "));
      assert.ok(!names.some((n) => n.startsWith("script")), "the script was stored");
      const original = (await offlineFiles()).find((f) => f.fileName === `${safe}.wav`);
      assert.equal(original.sizeBytes, first.length, "the second import replaced the first");

      const tagged = page.locator("#offlineList .row", { hasText: `Tagged Evening ${width}` });
      await tagged.waitFor();
      assert.match(await tagged.textContent(), /Zoë Ångström/);
      assert.equal(await tagged.locator(".duration").textContent(), "0:02");

      const early = `a early ${width}`, late = `z late ${width}`;
      await waitFor(async () => (await rowTitles("offlineList")).includes(late), "the hand-copied files");
      await page.selectOption("#offlineOrder", "newest");
      let titles = await rowTitles("offlineList");
      assert.ok(titles.indexOf(late) < titles.indexOf(early), "newest first: " + titles.join(", "));
      await page.selectOption("#offlineOrder", "name");
      titles = await rowTitles("offlineList");
      assert.ok(titles.indexOf(early) < titles.indexOf(late), "by name: " + titles.join(", "));
      const byName = titles.slice().sort((a, b) => a.localeCompare(b, undefined, { sensitivity: "base", numeric: true }));
      assert.deepEqual(titles, byName);
      await shot(`${width}-offline-by-name`);
      await waitFor(async () => (await engineJson("/api/state")).settings.offlineOrder === "name", "the saved choice");
      await openPage("offline");  // the choice is kept
      assert.equal(await page.inputValue("#offlineOrder"), "name");
    });

    test("feeds: a missing page, a web page and a second add each say what happened", async () => {
      await openPage("feeds");
      const feedUrl = `${web.base}/feed.xml?at=${width}`;
      const tryFeed = async (url) => { await page.fill("#feedUrl", url); await page.click("#feedForm button[type=submit]"); };

      await tryFeed(`${web.base}/missing.xml?at=${width}`);
      const missing = await waitForToast(/Could not load the feed/);
      assert.match(missing, /server was reached.*no feed at that address.*404/);
      assert.doesNotMatch(missing, /connection/i);

      await tryFeed(`${web.base}/page.html?at=${width}`);
      assert.match(await waitForToast(/web page, not a feed/), /RSS, Atom or JSON feed/);

      await tryFeed(feedUrl);
      await waitForToast(/Feed added: 1 episode\.$/);
      await tryFeed(feedUrl);
      await waitForToast(/Loopback Podcast.* is already in your feeds/);
      const savedFeeds = async () => ((await engineJson("/api/state")).settings.feeds || []).map((f) => f.url)
        .filter((u) => u.includes(`at=${width}`));
      await waitFor(async () => (await savedFeeds()).length, "the saved feed");
      assert.deepEqual(await savedFeeds(), [feedUrl]);
      await page.locator("#feedList .row", { hasText: "Only Episode" }).waitFor();
      await shot(`${width}-feeds`);
    });

    test("a track whose server answers 404, or whose server is down, is not blamed on the internet connection", async () => {
      await openPage("browse");
      const play = async (title, pattern) => {
        await page.locator("#browseList .row", { hasText: title }).first().locator(".row-main").click();
        return waitForToast(pattern);
      };
      const gone = await play("Moved Away", /Could not play .Moved Away/);
      assert.match(gone, /server answered, but gave no playable audio/);
      assert.doesNotMatch(gone, /internet/);
      const down = await play("Nowhere Song", /Could not play .Nowhere Song/);
      assert.match(down, /server did not answer: the site may be down/);
      assert.doesNotMatch(down, /internet/);
    });

    test("This computer: no folder dialog without a desktop, and scans name the folder they tried", async () => {
      await openPage("computer");
      await page.click("#pickFolderBtn");
      await waitFor(async () => /not available here/.test(await page.textContent("#scanInfo")), "the dialog note");
      assert.match(await page.textContent("#scanInfo"), /Type the folder.s path/);
      assert.equal(await page.evaluate(() => document.activeElement.id), "folderInput");

      const empty = join(scratch, `Empty ${width}`);
      mkdirSync(empty);
      await page.fill("#folderInput", empty);
      await page.click("#scanBtn");
      // "Scanning <folder>…" names the folder too: wait for the scan's own answer.
      await waitFor(async () => !/^Scanning /.test(await page.textContent("#scanInfo")) &&
        (await page.textContent("#scanInfo")).includes(empty), "the empty scan's note");
      assert.match(await page.textContent("#scanInfo"), /^No audio files were found in /);

      const one = join(scratch, `One ${width}`);
      mkdirSync(one);
      writeFileSync(join(one, "only.wav"), toneWav(1));
      await page.fill("#folderInput", one);
      await page.click("#scanBtn");
      await waitFor(async () => (await page.textContent("#scanInfo")) === "1 track found in " + one, "the one-track note");
      await shot(`${width}-computer`);
    });

    test("playlists refuse a name that differs only in case, say when a track is there, and disable moves at the ends", async () => {
      await openPage("playlists");
      const name = `Road Trip ${width}`;
      const create = async (text) => { await page.fill("#newPlaylistName", text); await page.press("#newPlaylistName", "Enter"); };
      await create(name);
      await waitForToast(new RegExp(`Playlist .${name}. created`));
      await create(name.toUpperCase());
      await waitForToast(new RegExp(`already a playlist called .${name}.`));
      assert.equal(await page.inputValue("#newPlaylistName"), name.toUpperCase(), "the refused name was thrown away");
      const named = (await engineJson("/api/state")).playlists.filter((p) => p.name.toLowerCase() === name.toLowerCase());
      assert.equal(named.length, 1);

      await openPage("browse");
      const addTo = async (title) => {
        await page.locator("#browseList .row", { hasText: title }).first().getByRole("button", { name: "More actions" }).click();
        await page.locator("#trackMenu").getByRole("menuitem", { name: new RegExp(`Add to .${name}`) }).click();
      };
      for (const title of ["Track One", "Track Two", "Track Three"]) await addTo(title);
      await addTo("Track Two");
      await waitForToast(new RegExp(`Track Two. is already in .${name}`));
      await waitFor(async () => {
        const playlist = (await engineJson("/api/state")).playlists.find((p) => p.name === name);
        return playlist && playlist.tracks.length === 3;
      }, "three tracks saved");

      await openPage("playlists");
      await page.locator("#playlistIndex button", { hasText: name }).click();
      await waitFor(async () => (await rowTitles("playlistTracks")).length === 3, "the playlist's rows");
      const moves = () => page.$$eval("#playlistTracks .row", (rows) => rows.map((row) =>
        [row.querySelector(".move-up").disabled, row.querySelector(".move-down").disabled]));
      assert.deepEqual(await moves(), [[true, false], [false, false], [false, true]]);
      await page.locator("#playlistTracks .row", { hasText: "Track Two" }).locator(".move-down").click();
      assert.deepEqual(await rowTitles("playlistTracks"), ["Track One", "Track Three", "Track Two"]);
      assert.deepEqual(await moves(), [[true, false], [false, false], [false, true]]);
      // The moved track is last now: focus goes to the move that can still happen.
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Move Track Two up");
      await shot(`${width}-playlist`);
    });
  });
}
