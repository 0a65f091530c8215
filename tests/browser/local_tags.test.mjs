// Music files with full tags on this computer: the scan shows what the tags say, with the cover
// and the length, and a track added to the library from a scan still plays after a restart.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, makeProgramFolder, startEngine, toneWav, waitFor } from "./support.mjs";

// A 1x1 PNG picture.
const COVER = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");
const TITLE = "Nocturne for a very long evening, in C♯ minor — live";
const ARTIST = "Zoë Ångström";

const syncsafe = (n) => Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);
const frame = (id, body) => Buffer.concat([Buffer.from(id), syncsafe(body.length), Buffer.alloc(2), body]);
const textFrame = (id, text) => frame(id, Buffer.concat([Buffer.from([3]), Buffer.from(text, "utf8")]));

// An ID3v2.4 tag (UTF-8 text and a front cover) in the "id3 " chunk of a WAV file.
function taggedWav(seconds) {
  const frames = Buffer.concat([
    textFrame("TIT2", TITLE), textFrame("TPE1", ARTIST), textFrame("TALB", "Evening Album"),
    frame("APIC", Buffer.concat([Buffer.from([0]), Buffer.from("image/png\0"), Buffer.from([3, 0]), COVER])),
  ]);
  let tag = Buffer.concat([Buffer.from("ID3"), Buffer.from([4, 0, 0]), syncsafe(frames.length), frames]);
  if (tag.length % 2) tag = Buffer.concat([tag, Buffer.alloc(1)]);
  const chunkHeader = Buffer.alloc(8);
  chunkHeader.write("id3 ", 0);
  chunkHeader.writeUInt32LE(tag.length, 4);
  const wav = Buffer.concat([toneWav(seconds, 330), chunkHeader, tag]);
  wav.writeUInt32LE(wav.length - 8, 4);
  return wav;
}

let folder, engine, browser, page, music;

async function openPage(view) {
  await page.goto("about:blank");
  await page.goto(engine.url + "#" + view);
  await page.waitForSelector("body[data-ready]");
}

const playingDeck = () => waitFor(() => page.evaluate(() => {
  const deck = ["deckA", "deckB", "deckDirect"].map((id) => document.getElementById(id))
    .find((d) => d.getAttribute("src") && !d.paused && d.currentTime > 0.2);
  return deck ? deck.getAttribute("src") : null;
}), "local playback");

const rowFor = (listId) => page.locator(`#${listId} .row`, { hasText: TITLE }).first();

before(async () => {
  folder = makeProgramFolder([]);
  engine = await startEngine(folder);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  music = mkdtempSync(join(tmpdir(), "orvane-tagged-folder-"));
  writeFileSync(join(music, "track01.wav"), taggedWav(6));
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (music) rmSync(music, { recursive: true, force: true });
  if (folder) folder.remove();
});

test("a scanned tagged file shows its tags, length and cover, plays, and plays from the library after a restart", async () => {
  await openPage("computer");
  await page.fill("#folderInput", music);
  await page.click("#scanBtn");
  const row = rowFor("computerList");
  await row.waitFor();
  assert.equal(await row.locator(".title").textContent(), TITLE);
  assert.match(await row.textContent(), new RegExp(ARTIST));
  assert.equal(await row.locator(".duration").textContent(), "0:06");
  const cover = row.locator(".art img");
  assert.match(await cover.getAttribute("src"), /\/api\/media\/local-art\/loc_\d+/);
  await waitFor(() => cover.evaluate((img) => img.complete && img.naturalWidth === 1), "the cover picture");

  await row.locator(".row-main").click();
  assert.match(await playingDeck(), /^\/api\/media\/local\/loc_\d+/);
  await page.click("#scanAddAll");
  await waitFor(async () => {
    const state = await (await fetch(engine.url + "api/state")).json();
    return state.library.some((track) => track.title === TITLE);
  }, "the track in the library");

  await engine.stop();
  engine = await startEngine(folder);
  await openPage("library");
  await rowFor("libraryList").locator(".row-main").click();
  assert.match(await playingDeck(), /^\/api\/media\/local\/loc_\d+/);
});
