// The collection screens (artists, albums, genres, and the pages of one artist, album or genre)
// in headless Chromium against the real engine, at desktop and phone width: what they show
// against what the engine's collection answers, keyboard use, axe-core, and a 20,000-track
// catalogue of which only what is on screen is built.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { engineRequest, expectNoAxeViolations, launchBrowser, makeProgramFolder, startEngine, startFixtureServer, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const SIZES = [["desktop", { width: 1380, height: 860 }], ["phone", { width: 390, height: 844 }]];

// Two artists with an album called "Greatest Hits" each, more albums from four years, and a
// track without any tags, listed out of their album order; ordered by name, artists and albums come out otherwise
// than by track count or by artist.
const seedFor = (base) => [
  { id: "col-3", title: "Third Light", artist: "Ada Voice", album: "Greatest Hits", genre: "Soul", year: 1999, trackNumber: 3, url: `${base}/tone.wav` },
  { id: "col-1", title: "First Light", artist: "Ada Voice", album: "Greatest Hits", genre: "Soul", year: 1999, trackNumber: 1, url: `${base}/song.wav`, artwork: "/api/track-icon/vinyl" },
  { id: "col-2", title: "Second Light", artist: "Ada Voice", album: "Greatest Hits", genre: "Soul", year: 1999, trackNumber: 2, url: `${base}/tone.wav` },
  { id: "col-4", title: "Keys Hit", artist: "Bo Keys", album: "Greatest Hits", genre: "Jazz", year: 2005, url: `${base}/tone.wav` },
  { id: "col-6", title: "Blue Second", artist: "Bo Keys", album: "Second Record", genre: "Jazz", year: 2010, trackNumber: 2, url: `${base}/tone.wav` },
  { id: "col-5", title: "Blue First", artist: "Bo Keys", album: "Second Record", genre: "Jazz", year: 2010, trackNumber: 1, url: `${base}/song.wav` },
  { id: "col-8", title: "Keys Again", artist: "Bo Keys", album: "Greatest Hits", genre: "Jazz", url: `${base}/song.wav` },
  { id: "col-9", title: "Zebra Walk", artist: "Cy Zed", album: "Zebra Songs", genre: "Soul", year: 1987, url: `${base}/tone.wav` },
  { id: "col-7", title: "Nameless Tone", url: `${base}/tone.wav` },
];

let fixtures, folder, engine, browser, page;
const pageErrors = [];

const collection = async (path) => {
  const answer = await engineRequest(engine.url, "/api/collection/" + path);
  assert.equal(answer.status, 200, "GET /api/collection/" + path);
  return answer.data;
};
const engineState = async () => (await engineRequest(engine.url, "/api/state")).data;
const shot = (name) => page.screenshot({ path: join(outputFolder, name + ".png") });
const texts = (selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const focused = () => page.evaluate(() => {
  const a = document.activeElement;
  return { id: a.id, href: a.getAttribute("href") || "" };
});

// A full load every time (a bare change of the #view part would not reload the page).
async function openPage(view) {
  await page.goto("about:blank");
  await page.goto(engine.url + "#" + view);
  await page.waitForSelector("body[data-ready]");
}
// Waits until a collection list shows its items (no place is still loading).
async function loaded(listId) {
  await page.waitForSelector(`#${listId} .row:not(.pending)`);
  await waitFor(async () => !(await page.$(`#${listId} .row.pending`)), `the ${listId} pages`);
}

before(async () => {
  fixtures = await startFixtureServer();
  folder = makeProgramFolder(seedFor(fixtures.base));
  engine = await startEngine(folder);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await engineRequest(engine.url, "/api/state/put", { section: "playlists", value: [{ id: "pl-mix", name: "Mix", tracks: [] }] });
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (fixtures) fixtures.close();
  if (folder) folder.remove();
});

describe("collection screens", { concurrency: false }, () => {
  for (const [label, size] of SIZES) {
    // Each width opens another album, so both make a playlist of their own.
    const [albumTitle, albumArtist] = label === "desktop" ? ["Greatest Hits", "Ada Voice"] : ["Second Record", "Bo Keys"];

    test(`${label}: the albums grid opens an album by keyboard; its page plays, shuffles and adds to playlists`, async () => {
      await page.setViewportSize(size);
      const albums = (await collection("albums?sort=name&size=500")).items;
      const album = albums.find((a) => a.title === albumTitle && a.artist === albumArtist);
      assert.ok(album, "the engine lists " + albumTitle + " by " + albumArtist);
      const { tracks } = await collection("albums/" + encodeURIComponent(album.id));

      await openPage("albums");
      await loaded("albumsGrid");
      assert.deepEqual(await texts("#albumsGrid .tile .title"), albums.map((a) => a.title), "the grid shows the albums in the engine's order");
      assert.equal((await texts("#albumsGrid .tile .title")).filter((t) => t === "Greatest Hits").length, 2, "two artists' Greatest Hits stay two albums");
      await expectNoAxeViolations(page, `${label} albums`);
      await shot(`collection-albums-${label}`);

      // Arrow keys walk the grid; Enter opens the album and the focus goes to its page.
      await page.focus("#albumsGrid .row[data-index='0'] .tile-main");
      for (let i = 0; i < albums.indexOf(album); i++) await page.keyboard.press("ArrowRight");
      assert.equal((await focused()).href, "#album/" + encodeURIComponent(album.id));
      await page.keyboard.press("Enter");
      await waitFor(async () => (await page.textContent("#albumTitle")) === albumTitle, "the album page");
      await page.waitForSelector("#albumTracks .row");
      assert.equal(await page.evaluate(() => document.activeElement.id), "view-album");
      assert.equal(await page.textContent("#albumArtist"), albumArtist);
      assert.deepEqual(await texts("#albumTracks .row .title"), tracks.map((t) => t.title), "the tracks in the engine's order");
      assert.deepEqual(await texts("#albumTracks .track-no"), tracks.map((t) => String(t.trackNumber || "\u2013")));
      await expectNoAxeViolations(page, `${label} album page`);
      await shot(`collection-album-${label}`);

      // Play from the keyboard: Tab past Back and the artist to Play.
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      assert.equal((await focused()).id, "albumPlay");
      await page.keyboard.press("Enter");
      await waitFor(async () => (await page.textContent("#nowTitle")) === tracks[0].title, "the album's first track playing");

      await page.click("#albumShuffle");
      await waitFor(async () => (await page.getAttribute("#shuffleBtn", "aria-pressed")) === "true", "shuffle turned on");
      await waitFor(async () => (await engineState()).settings.shuffle === true, "shuffle saved");
      const playing = await page.textContent("#nowTitle");
      assert.ok(tracks.some((t) => t.title === playing), playing + " is a track of the album");

      await page.click("#albumAdd");
      await expectNoAxeViolations(page, `${label} add-to-playlist menu`);
      await page.locator("#trackMenu").getByRole("menuitem", { name: "Add to \u201cMix\u201d" }).click();
      await page.click("#albumAdd");
      await page.locator("#trackMenu").getByRole("menuitem", { name: "New playlist with this album" }).click();
      const ids = tracks.map((t) => t.id);
      await waitFor(async () => {
        const playlists = (await engineState()).playlists;
        const mix = playlists.find((p) => p.id === "pl-mix");
        const made = playlists.find((p) => p.name === albumTitle);
        return mix && ids.every((id) => mix.tracks.some((t) => t.id === id)) && made && made.tracks.map((t) => t.id).join() === ids.join();
      }, "the album in Mix and in a playlist of its own name");
      await page.click("#playBtn");
    });

    test(`${label}: artists open their albums; Back returns to the album tile and the artist`, async () => {
      await page.setViewportSize(size);
      const artists = (await collection("artists?sort=name&size=500")).items;
      const artist = artists.find((a) => a.name === albumArtist);
      const { albums } = await collection("artists/" + encodeURIComponent(artist.id));

      await openPage("artists");
      await loaded("artistsList");
      assert.deepEqual(await texts("#artistsList .row .title"), artists.map((a) => a.name));
      assert.ok(artists.some((a) => a.name === "Unknown artist"), "the untagged track's artist group");
      await expectNoAxeViolations(page, `${label} artists`);
      await shot(`collection-artists-${label}`);

      await page.focus(`#artistsList a[href='#artist/${encodeURIComponent(artist.id)}']`);
      await page.keyboard.press("Enter");
      await waitFor(async () => (await page.textContent("#artistTitle")) === albumArtist, "the artist page");
      await loaded("artistAlbums");
      assert.deepEqual(await texts("#artistAlbums .tile .title"), albums.map((a) => a.title), "only this artist's albums");
      await expectNoAxeViolations(page, `${label} artist page`);
      await shot(`collection-artist-${label}`);

      // Play all: the artist's albums one after the other, from the first album's first track.
      await page.click("#artistPlay");
      const firstTracks = (await collection("albums/" + encodeURIComponent(albums[0].id))).tracks;
      await waitFor(async () => (await page.textContent("#nowTitle")) === firstTracks[0].title, "the artist's first track playing");
      await page.click("#playBtn");

      const tile = `#artistAlbums a[href='#album/${encodeURIComponent(albums[0].id)}']`;
      await page.click(tile);
      await waitFor(async () => (await page.textContent("#albumTitle")) === albums[0].title, "the album page");
      await page.click("#view-album .back-btn");
      await waitFor(async () => (await focused()).href === "#album/" + encodeURIComponent(albums[0].id), "the focus back on the album tile");
      assert.equal(await page.isVisible("#view-artist"), true);
      await page.click("#view-artist .back-btn");
      await waitFor(async () => (await focused()).href === "#artist/" + encodeURIComponent(artist.id), "the focus back on the artist");
      assert.equal(await page.isVisible("#view-artists"), true);

      // A search names the matching artists and albums; a match opens its page.
      await page.fill("#search", albumArtist.split(" ")[1].toLowerCase());
      await page.waitForSelector("#searchGroups a");
      await shot(`collection-search-${label}`);
      await page.click(`#searchGroups a[href='#artist/${encodeURIComponent(artist.id)}']`);
      await waitFor(async () => (await page.textContent("#artistTitle")) === albumArtist, "the artist page from the search");
      assert.equal(await page.inputValue("#search"), "");
      await expectNoAxeViolations(page, `${label} artist page from a search`);
    });

    test(`${label}: the chosen orders of artists and albums are followed and kept across a reload`, async () => {
      await page.setViewportSize(size);
      for (const [view, listId, select, path, order] of [["artists", "artistsList", "#artistsSort", "artists", "tracks"],
        ["albums", "albumsGrid", "#albumsSort", "albums", "artist"]]) {
        const names = (await collection(`${path}?sort=${order}&size=500`)).items.map((item) => item.name || item.title);
        const byName = (await collection(`${path}?sort=name&size=500`)).items.map((item) => item.name || item.title);
        assert.notDeepEqual(names, byName, "the fixture tells the orders apart");
        await openPage(view);
        await loaded(listId);
        await page.selectOption(select, order);
        await waitFor(async () => (await texts(`#${listId} .row .title`)).join("|") === names.join("|"), `${view} by ${order}`);
        await waitFor(async () => Object.values((await engineState()).settings).includes(order), "the order saved");
        await openPage(view);
        await loaded(listId);
        assert.equal(await page.inputValue(select), order);
        await waitFor(async () => (await texts(`#${listId} .row .title`)).join("|") === names.join("|"), `${view} by ${order} after a reload`);
        await page.selectOption(select, "name");
        await waitFor(async () => !Object.values((await engineState()).settings).includes(order), "the order by name saved");
      }
    });

    test(`${label}: the year range narrows the albums grid, by keyboard, and a first year past the last moves it`, async () => {
      await page.setViewportSize(size);
      const years = (await collection("years?size=500")).items.map((y) => String(y.year)).reverse();
      assert.deepEqual(years, ["1987", "1999", "2005", "2010"]);
      const titlesOf = async (query) => (await collection("albums?sort=name&size=500" + query)).items.map((a) => a.title);
      const gridShows = (titles, what) => waitFor(async () => (await texts("#albumsGrid .row .title")).join("|") === titles.join("|"), what);
      await openPage("albums");
      await loaded("albumsGrid");
      const all = await texts("#albumsGrid .row .title");
      await waitFor(async () => (await page.$$eval("#albumsFromYear option", (o) => o.map((x) => x.value))).join() === ["", ...years].join(), "the years offered");
      assert.deepEqual(await page.$$eval("#albumsToYear option", (o) => o.map((x) => x.textContent)), ["To any year", ...years.map((y) => "To " + y)]);

      // Arrow keys on the focused list choose a year, as on any select.
      await page.focus("#albumsFromYear");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown");
      assert.equal(await page.inputValue("#albumsFromYear"), "1999");
      const from1999 = await titlesOf("&fromYear=1999");
      assert.ok(from1999.length < all.length && from1999.length > 0, "the fixture has albums on both sides of 1999");
      await gridShows(from1999, "albums from 1999");
      await page.selectOption("#albumsToYear", "2005");
      await gridShows(await titlesOf("&fromYear=1999&toYear=2005"), "albums from 1999 to 2005");
      await waitFor(async () => (await page.textContent("#albumsTitle")).includes(String((await titlesOf("&fromYear=1999&toYear=2005")).length) + " album"), "the count of the range");
      await expectNoAxeViolations(page, `${label} albums in a range of years`);
      await shot(`collection-albums-years-${label}`);

      await page.selectOption("#albumsFromYear", "2010");
      assert.equal(await page.inputValue("#albumsToYear"), "2010", "the last year follows a first year past it");
      await gridShows(["Second Record"], "albums of 2010");
      await page.selectOption("#albumsFromYear", "");
      await page.selectOption("#albumsToYear", "");
      await gridShows(all, "every album again");
    });

    test(`${label}: genres open their albums; untagged tracks show under named groups`, async () => {
      await page.setViewportSize(size);
      const genres = (await collection("genres?size=500")).items;
      const jazzAlbums = (await collection("albums?sort=name&genre=Jazz&size=500")).items;
      await openPage("genres");
      await loaded("genresList");
      assert.deepEqual(await texts("#genresList .row .title"), genres.map((g) => g.name));
      assert.ok(genres.some((g) => g.name === "Unknown genre"), "the untagged track's genre group");
      await expectNoAxeViolations(page, `${label} genres`);
      await shot(`collection-genres-${label}`);

      await page.click("#genresList a[href='#genre/Jazz']");
      await waitFor(async () => (await page.textContent("#genreTitle")) === "Jazz", "the genre page");
      await loaded("genreAlbums");
      assert.deepEqual(await texts("#genreAlbums .tile .title"), jazzAlbums.map((a) => a.title));
      assert.deepEqual(jazzAlbums.map((a) => a.artist), ["Bo Keys", "Bo Keys"]);
      await expectNoAxeViolations(page, `${label} genre page`);

      // The track without tags: under "Unknown album" by "Unknown artist".
      await openPage("albums");
      await loaded("albumsGrid");
      await page.locator("#albumsGrid .tile", { hasText: "Unknown album" }).locator(".tile-main").click();
      await waitFor(async () => (await page.textContent("#albumTitle")) === "Unknown album", "the unknown album's page");
      await page.waitForSelector("#albumTracks .row");
      assert.deepEqual(await texts("#albumTracks .row .title"), ["Nameless Tone"]);
      assert.equal(await page.textContent("#albumArtist"), "Unknown artist");
    });
  }

  test("no script errors on any collection screen", () => {
    assert.deepEqual(pageErrors, []);
  });
});

// 20,000 catalogue tracks in 2,000 albums of 500 artists.
describe("a large collection", { concurrency: false }, () => {
  let bigFolder, bigEngine;
  before(async () => {
    // The small collection is done with: one engine at a time keeps the run light.
    await engine.stop();
    engine = null;
    const tracks = [];
    for (let i = 0; i < 20000; i++) {
      const album = i % 2000;
      tracks.push({ id: `big-${i}`, title: `Song ${i}`, artist: `Artist ${album % 500}`, album: `Album ${album}`, genre: `Genre ${album % 40}`, url: `${fixtures.base}/tone.wav` });
    }
    bigFolder = makeProgramFolder(tracks);
    bigEngine = await startEngine(bigFolder, 120000);
  });
  after(async () => {
    if (bigEngine) await bigEngine.stop();
    if (bigFolder) bigFolder.remove();
  });

  for (const [label, size] of SIZES) {
    test(`${label}: the albums grid and the artists list build only what is on screen, and reach their ends`, async () => {
      await page.setViewportSize(size);
      for (const [view, listId, path] of [["albums", "albumsGrid", "albums?sort=name"], ["artists", "artistsList", "artists?sort=name"]]) {
        const first = (await engineRequest(bigEngine.url, `/api/collection/${path}&size=1`)).data;
        const last = (await engineRequest(bigEngine.url, `/api/collection/${path}&offset=${first.total - 1}&size=1`)).data.items[0];
        await page.goto("about:blank");
        await page.goto(bigEngine.url + "#" + view);
        await page.waitForSelector("body[data-ready]");
        await loaded(listId);
        const built = await page.$$eval(`#${listId} .row`, (rows) => rows.length);
        assert.ok(built > 0 && built < 200, `${view}: ${built} of ${first.total} built`);
        await page.focus(`#${listId} .row[data-index='0'] a`);
        await page.keyboard.press("End");
        const lastHref = (view === "albums" ? "#album/" : "#artist/") + encodeURIComponent(last.id);
        await waitFor(async () => (await focused()).href === lastHref, `the focus on the last of ${first.total} ${view}`);
        assert.ok((await page.$$eval(`#${listId} .row`, (rows) => rows.length)) < 200);
        if (view === "albums") await shot(`collection-albums-end-${label}`);
      }
    });
  }
});
