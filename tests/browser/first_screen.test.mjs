// The first screen against the real engine, at desktop and phone width: the first tracks of a
// large catalogue are drawn while the whole state is still on its way, and the workspace's
// screens are fetched only once the workspace is opened. Also what the engine answers for the
// interface's chunks and the start of the catalogue.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { engineRequest, launchBrowser, makeProgramFolder, startEngine, waitFor } from "./support.mjs";

const SIZES = [["desktop", { width: 1380, height: 860 }], ["phone", { width: 390, height: 844 }]];
const TRACK_COUNT = 3000;

let folder, engine, browser, page;
const pageErrors = [];

before(async () => {
  const tracks = [];
  for (let i = 0; i < TRACK_COUNT; i++) {
    tracks.push({ id: `big-${i}`, title: `Song ${i}`, artist: `Artist ${i % 50}`, album: `Album ${i % 300}`, url: `https://music.example/${i}.mp3`,
      // Private members never leave the engine, in the first tracks either.
      email: `artist${i}@example.com`, phone: "+254700000000" });
  }
  folder = makeProgramFolder(tracks);
  engine = await startEngine(folder, 60000);
  browser = await launchBrowser({ hasTouch: true });
  page = await browser.context.newPage();
  page.on("pageerror", (error) => pageErrors.push(error.message));
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (folder) folder.remove();
});

test("the engine gives the start of the catalogue alone, private members removed, within its bounds", async () => {
  for (const [asked, expected] of [["5", 5], ["", 100], ["0", 1], ["9999", 500], ["x", 100]]) {
    const answer = await engineRequest(engine.url, "/api/state/catalog-start?count=" + asked);
    assert.equal(answer.status, 200, `count=${asked}`);
    assert.deepEqual(answer.data.tracks.map((t) => t.id), Array.from({ length: expected }, (_, i) => `big-${i}`), `count=${asked}`);
    assert.ok(answer.data.tracks.every((t) => !("email" in t) && !("phone" in t) && t.title), `count=${asked}: private members left`);
  }
});

// Holds the page's requests to `pattern` until the returned function is called, then lets
// `answer` deal with them (the page may have moved on meanwhile: that is no failure).
async function holdRequests(pattern, answer) {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route(pattern, async (route) => {
    await held;
    await answer(route).catch(() => {});
  });
  return release;
}

for (const [label, size] of SIZES) {
  test(`${label}: the first rows show before the whole state has arrived`, async () => {
    await page.setViewportSize(size);
    await page.goto("about:blank");
    const release = await holdRequests("**/api/state", (route) => route.continue());
    try {
      await page.goto(engine.url + "#browse");
      await page.waitForSelector("#browseList .row .title");
      assert.equal(await page.getAttribute("body", "data-ready"), null, "the whole state was already loaded");
      assert.equal(await page.textContent("#browseList .row[data-index='0'] .title"), "Song 0");
      const shown = await page.$$eval("#browseList .row", (rows) => rows.length);
      assert.ok(shown > 3, `${shown} rows before the state`);
      release();
      await page.waitForSelector("body[data-ready]");
      // The state takes over: the whole catalogue, with its count.
      await waitFor(async () => (await page.textContent("#browseTitle")).includes((TRACK_COUNT).toLocaleString("en")), "the whole catalogue's count");
    } finally {
      release();
      await page.unroute("**/api/state");
    }
  });

  test(`${label}: a start of the catalogue that never answers holds back neither the state nor its rows`, async () => {
    await page.setViewportSize(size);
    await page.goto("about:blank");
    const release = await holdRequests("**/api/state/catalog-start*", (route) => route.abort());
    try {
      await page.goto(engine.url + "#browse");
      await page.waitForSelector("body[data-ready]");
      await waitFor(async () => (await page.textContent("#browseTitle")).includes((TRACK_COUNT).toLocaleString("en")), "the whole catalogue's count");
      assert.equal(await page.textContent("#browseList .row[data-index='0'] .title"), "Song 0");
    } finally {
      release();
      await page.unroute("**/api/state/catalog-start*");
    }
  });

  test(`${label}: the workspace's screens are fetched only when the workspace opens`, async () => {
    await page.setViewportSize(size);
    await page.goto("about:blank");
    const requested = [];
    const listen = (request) => requested.push(new URL(request.url()).pathname);
    page.on("request", listen);
    try {
      await page.goto(engine.url + "#browse");
      await page.waitForSelector("body[data-ready]");
      // The shell has run (its top-bar way to the workspace is there) and asked the engine.
      await page.waitForSelector("#workspaceShortcut", { state: "attached" });
      await waitFor(() => requested.includes("/api/orvane/rbac/config"), "the shell's staff access read");
      assert.deepEqual(requested.filter((path) => path.startsWith("/chunks/navigation-")), [], "workspace screens loaded with the player");
      if (label === "phone") await page.tap("#workspaceShortcut"); else await page.click("#navList a[data-view='workspace']");
      await page.waitForSelector("#workspaceHost[data-screens] #ws-panel");
      const chunk = requested.find((path) => path.startsWith("/chunks/navigation-"));
      assert.ok(chunk, "no workspace chunk was fetched on opening");
      assert.ok((await page.getAttribute("#workspaceHost", "data-screens")).split(" ").includes("customers"));
      // A chunk is kept by the browser: its name changes with its content.
      const served = await fetch(engine.url + chunk.slice(1));
      assert.equal(served.status, 200);
      assert.match(served.headers.get("content-type"), /^application\/javascript/);
      assert.match(served.headers.get("cache-control"), /immutable/);
    } finally {
      page.off("request", listen);
    }
  });
}

test("only chunk names reach the chunk folder", async () => {
  for (const path of ["chunks/..%2f..%2fdata%2forvane_music.db", "chunks/%2e%2e%2findex.html", "chunks/.js", "chunks/a.b.js", "chunks/missing-ABC.js", "chunks/"]) {
    const response = await fetch(engine.url + path);
    assert.ok(response.status === 404 || response.status === 400, `${path}: ${response.status}`);
    assert.doesNotMatch(response.headers.get("content-type") || "", /javascript|html/, path);
  }
  assert.deepEqual(pageErrors, []);
});
