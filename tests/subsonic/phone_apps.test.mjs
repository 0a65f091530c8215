// The phone apps' protocol against the real engine, through the npm client "subsonic-api" and
// raw requests: switching it on, each sign-in form, browsing, search paging, streaming with a
// byte range, cover pictures, the XML form and its error codes, and ids across a restart.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { client, engineRequest, makeProgramFolder, md5, pictureSize, rawCall, startAssets, startEngine, toneWav } from "./support.mjs";

const USER = "phone";
const PASSWORD = "harbour light 7";
const OFFLINE_FILE = "Harbour_Light.wav";
const offlineBytes = toneWav(3);

const seedFor = (base) => [
  { id: "c-1", title: "Alpha Song", artist: "The Waves", album: "Open Sea", genre: "Rock", year: 1999, trackNumber: 2, url: `${base}/tone.wav`, artwork: `${base}/cover.png` },
  { id: "c-2", title: "Beta Song", artist: "The Waves", album: "Open Sea", genre: "Rock", year: 1999, trackNumber: 1, url: `${base}/tone.wav`, artwork: `${base}/cover.png` },
  { id: "c-3", title: "Gamma & Tune", artist: "Ada Voice", album: "Quiet Hours", genre: "Jazz", year: 2005, trackNumber: 1, url: `${base}/tone.wav` },
  { id: "c-4", title: "Delta Tune", artist: "Ada Voice", album: "Loud Hours", genre: "Jazz", year: 2010, url: `${base}/tone.wav` },
  { id: "c-5", title: "Epsilon", artist: "Zed", album: "Zed One", genre: "Soul", year: 1985, url: `${base}/tone.wav` },
];

let assets, folder, engine, api;
const seed = () => seedFor(assets.base);
const json = (answer) => JSON.parse(answer.bytes.toString())["subsonic-response"];
const call = (method, params = {}) => rawCall(engine.url, method, { u: USER, p: PASSWORD, f: "json", ...params });
const ok = (response) => { assert.equal(response.status, "ok", JSON.stringify(response.error)); return response; };
const albumNamed = async (name) => ok(await api.search3({ query: name, songCount: 0, artistCount: 0 })).searchResult3.album[0];

before(async () => {
  assets = await startAssets();
  folder = makeProgramFolder(seed());
  mkdirSync(join(folder.base, "data", "media"), { recursive: true });
  writeFileSync(join(folder.base, "data", "media", OFFLINE_FILE), offlineBytes);
  engine = await startEngine(folder);
  api = client(engine.url, { username: USER, password: PASSWORD });
});

after(async () => {
  if (engine) await engine.stop();
  if (assets) assets.close();
  if (folder) folder.remove();
});

describe("phone apps", { concurrency: false }, () => {
  test("the protocol is shut until switched on, and the settings show the password only as a mask", async () => {
    assert.equal(json(await call("ping")).error.code, 50);
    // What the server speaks is answered before any sign-in, so apps can ask it first.
    assert.equal(json(await rawCall(engine.url, "getOpenSubsonicExtensions", { f: "json" })).status, "ok");
    const saved = await engineRequest(engine.url, "/api/phone-apps/settings", { enabled: true, userName: USER, password: PASSWORD });
    assert.equal(saved.status, 200, JSON.stringify(saved.data));
    const shown = await engineRequest(engine.url, "/api/phone-apps");
    assert.equal(shown.data.enabled, true);
    assert.deepEqual(shown.data.account, { userName: USER, passwordSet: true, passwordMask: "\u2022".repeat(8) });
    assert.ok(shown.data.addresses.length > 0 && shown.data.addresses.every((a) => /^http:\/\/[\d.]+:\d+\/$/.test(a)), shown.data.addresses.join());
    assert.ok(!JSON.stringify(shown.data).includes(PASSWORD));
    const stored = readFileSync(join(folder.base, "data", "orvane_phone_apps.json"), "utf8");
    assert.ok(!stored.includes(PASSWORD) && stored.includes("ovdp1:"), "the stored password is protected");
    // Keeping the password when none is sent.
    await engineRequest(engine.url, "/api/phone-apps/settings", { enabled: true, userName: USER });
    ok(await api.ping());
  });

  test("each sign-in form is accepted; wrong or missing credentials get the protocol's codes", async () => {
    const pong = ok(await api.ping());
    assert.equal(pong.version, "1.16.1");
    assert.equal(pong.openSubsonic, true);
    ok(json(await call("ping")));
    ok(json(await call("ping", { p: "enc:" + Buffer.from(PASSWORD).toString("hex") })));
    ok(await client(engine.url, { username: USER, password: PASSWORD }, { post: true }).ping());

    const made = await engineRequest(engine.url, "/api/phone-apps/api-key", { userName: USER });
    assert.equal(made.status, 200, JSON.stringify(made.data));
    const keyApi = client(engine.url, { apiKey: made.data.apiKey });
    ok(await keyApi.ping());
    assert.equal(ok(await keyApi.customJSON("tokenInfo", {})).tokenInfo.username, USER);
    const listed = (await engineRequest(engine.url, "/api/phone-apps")).data.apiKeys;
    assert.deepEqual(listed.map((k) => [k.id, k.userName]), [[made.data.id, USER]]);
    assert.ok(!JSON.stringify(listed).includes(made.data.apiKey));

    const refusals = [
      [{ u: USER, p: "wrong" }, 40],
      [{ u: "nobody", p: PASSWORD }, 40],
      [{ u: USER, t: md5("wrong" + "abc"), s: "abc" }, 40],
      [{ u: USER }, 10],
      [{ p: PASSWORD }, 10],
      [{ apiKey: "not-a-key" }, 44],
      [{ apiKey: made.data.apiKey, u: USER, p: PASSWORD }, 43],
    ];
    for (const [params, code] of refusals) {
      const answer = await rawCall(engine.url, "ping", { f: "json", ...params });
      assert.equal(answer.status, 200);
      const body = json(answer);
      assert.equal(body.status, "failed", JSON.stringify(params));
      assert.equal(body.error.code, code, JSON.stringify(params));
    }
    const token = md5(PASSWORD + "s4lt");
    ok(json(await rawCall(engine.url, "ping", { f: "json", u: USER, t: token.toUpperCase(), s: "s4lt" })));

    await engineRequest(engine.url, "/api/phone-apps/api-key/delete", { id: made.data.id });
    assert.equal((await keyApi.ping()).error.code, 44);
  });

  test("artists are filed by letter and lead to their albums and songs", async () => {
    const { artists } = ok(await api.getArtists());
    const filed = Object.fromEntries(artists.index.map((i) => [i.name, i.artist.map((a) => a.name)]));
    assert.deepEqual(filed, { A: ["Ada Voice"], U: ["Unknown artist"], W: ["The Waves"], Z: ["Zed"] });
    assert.deepEqual(ok(await api.getIndexes()).indexes.index.map((i) => i.name), ["A", "U", "W", "Z"]);

    const waves = artists.index.find((i) => i.name === "W").artist[0];
    const { artist } = ok(await api.getArtist({ id: waves.id }));
    assert.deepEqual(artist.album.map((a) => [a.name, a.songCount, a.year]), [["Open Sea", 2, 1999]]);
    const { album } = ok(await api.getAlbum({ id: artist.album[0].id }));
    assert.deepEqual(album.song.map((s) => [s.title, s.track]), [["Beta Song", 1], ["Alpha Song", 2]]);
    for (const song of album.song) {
      assert.equal(song.albumId, album.id);
      assert.equal(song.coverArt, album.id);
      assert.equal(ok(await api.getSong({ id: song.id })).song.title, song.title);
    }
    // One song is still a list.
    const quiet = await albumNamed("Quiet Hours");
    assert.ok(Array.isArray(ok(await api.getAlbum({ id: quiet.id })).album.song));

    ok(await api.getArtistInfo2({ id: waves.id }));
    ok(await api.getAlbumInfo2({ id: album.id }));
    for (const [method, params] of [["getArtist", { id: "ar_0000" }], ["getAlbum", { id: "al_0000" }], ["getSong", { id: "tr0-nothing" }], ["getAlbumInfo2", { id: "x" }]])
      assert.equal(json(await call(method, params)).error.code, 70, method);
    assert.equal(json(await call("getAlbum")).error.code, 10);

    assert.deepEqual(ok(await api.getMusicFolders()).musicFolders.musicFolder.length, 1);
    assert.equal(ok(await api.getLicense()).license.valid, true);
    const extensions = ok(await api.getOpenSubsonicExtensions()).openSubsonicExtensions.map((e) => e.name);
    assert.ok(extensions.includes("apiKeyAuthentication") && extensions.includes("formPost"), extensions.join());
  });

  test("genres list their counts, and songs of a genre come a page at a time", async () => {
    const genres = Object.fromEntries(ok(await api.getGenres()).genres.genre.map((g) => [g.value, [g.songCount, g.albumCount]]));
    assert.deepEqual(genres.Rock, [2, 1]);
    assert.deepEqual(genres.Jazz, [2, 2]);
    const first = ok(await api.getSongsByGenre({ genre: "Jazz", count: 1 })).songsByGenre.song;
    const second = ok(await api.getSongsByGenre({ genre: "Jazz", count: 1, offset: 1 })).songsByGenre.song;
    assert.equal(first.length, 1);
    assert.equal(second.length, 1);
    assert.notEqual(first[0].id, second[0].id);
    const random = ok(await api.getRandomSongs({ size: 3 })).randomSongs.song;
    assert.equal(new Set(random.map((s) => s.id)).size, 3);
    assert.deepEqual(ok(await api.getRandomSongs({ size: 5, genre: "Rock" })).randomSongs.song.map((s) => s.genre), ["Rock", "Rock"]);
  });

  test("album lists come in each order, paged, and from the player's favourites and recent plays", async () => {
    const names = async (params) => (ok(await api.getAlbumList2(params)).albumList2.album || []).map((a) => a.name);
    const everyAlbum = ["Loud Hours", "Open Sea", "Quiet Hours", "Unknown album", "Zed One"];
    const cases = [
      [{ type: "alphabeticalByName", size: 10 }, null, (got) => assert.deepEqual([...got].sort(), got)],
      [{ type: "alphabeticalByName", size: 2, offset: 1 }, ["Open Sea", "Quiet Hours"]],
      [{ type: "alphabeticalByArtist", size: 3 }, ["Quiet Hours", "Loud Hours"], (got) => assert.equal(got.length, 3)],
      [{ type: "byYear", fromYear: 2000, toYear: 2010 }, ["Quiet Hours", "Loud Hours"]],
      [{ type: "byYear", fromYear: 2010, toYear: 1990 }, ["Loud Hours", "Quiet Hours", "Open Sea"]],
      [{ type: "byGenre", genre: "jazz" }, ["Loud Hours", "Quiet Hours"]],
      [{ type: "random", size: 10 }, null, (got) => assert.deepEqual([...got].sort(), everyAlbum.filter((n) => got.includes(n)))],
      [{ type: "newest", size: 10 }, null, (got) => assert.equal(got.length, 5)],
    ];
    for (const [params, expected, check] of cases) {
      const got = await names(params);
      if (expected) assert.deepEqual(got.slice(0, expected.length), expected, JSON.stringify(params));
      if (check) check(got);
    }
    // Asking for random albums again shows ones not shown yet, until the list has gone round.
    const first = await names({ type: "random", size: 2 });
    const second = await names({ type: "random", size: 2 });
    assert.equal(new Set([...first, ...second]).size, 4, [first, second].join(" | "));
    assert.equal(json(await call("getAlbumList2")).error.code, 10);
    assert.equal(json(await call("getAlbumList2", { type: "byGenre" })).error.code, 10);

    const track = (id) => seed().find((t) => t.id === id);
    await engineRequest(engine.url, "/api/state/put", { section: "library", value: [track("c-3"), track("c-1"), track("c-2")] });
    await engineRequest(engine.url, "/api/state/put", { section: "recent", value: [track("c-4"), track("c-1")] });
    assert.deepEqual(await names({ type: "starred" }), ["Quiet Hours", "Open Sea"]);
    assert.deepEqual(await names({ type: "highest" }), ["Open Sea", "Quiet Hours"]);
    assert.deepEqual(await names({ type: "recent" }), ["Loud Hours", "Open Sea"]);
    assert.deepEqual((await names({ type: "frequent" })).sort(), ["Loud Hours", "Open Sea"]);
  });

  test("search3 finds by name, and with an empty query pages through the whole collection", async () => {
    const found = ok(await api.search3({ query: "tune" })).searchResult3;
    assert.deepEqual(found.song.map((s) => s.title).sort(), ["Delta Tune", "Gamma & Tune"]);
    assert.equal(found.artist, undefined);
    const ids = new Set();
    for (let offset = 0; ; offset += 2) {
      const page = ok(await api.search3({ query: '""', songCount: 2, songOffset: offset, artistCount: 0, albumCount: 0 })).searchResult3;
      assert.equal(page.album, undefined);
      const songs = page.song || [];
      songs.forEach((s) => ids.add(s.id));
      if (songs.length < 2) break;
    }
    assert.equal(ids.size, 6);
    const all = ok(await api.search3({ query: "" })).searchResult3;
    assert.deepEqual([all.artist.length, all.album.length, all.song.length], [4, 5, 6]);
  });

  test("stream answers byte ranges of files on this computer and sends online tracks to their address", async () => {
    const offline = ok(await api.search3({ query: "Harbour" })).searchResult3.song[0];
    assert.equal(offline.suffix, "wav");
    assert.equal(offline.size, offlineBytes.length);
    // Without transcoding, a bit rate or format asked for is answered with the original file.
    const original = await api.stream({ id: offline.id, maxBitRate: 128, format: "mp3" });
    assert.ok(Buffer.from(await original.arrayBuffer()).equals(offlineBytes));
    const part = await rawCall(engine.url, "stream", { u: USER, p: PASSWORD, id: offline.id }, { headers: { Range: "bytes=100-199" } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get("content-range"), `bytes 100-199/${offlineBytes.length}`);
    assert.ok(part.bytes.equals(offlineBytes.subarray(100, 200)));
    const whole = await api.download({ id: offline.id });
    assert.equal(whole.status, 200);
    assert.ok(Buffer.from(await whole.arrayBuffer()).equals(offlineBytes));

    const online = ok(await api.search3({ query: "Epsilon" })).searchResult3.song[0];
    const sent = await rawCall(engine.url, "stream", { u: USER, p: PASSWORD, id: online.id });
    assert.equal(sent.status, 302);
    assert.equal(sent.headers.get("location"), `${assets.base}/tone.wav`);
    assert.equal(json(await call("stream", { id: "tr0-nothing" })).error.code, 70);
    assert.equal(json(await call("stream", { id: "tr0-nothing", u: "nobody" })).error.code, 40);
  });

  test("cover art comes whole or scaled to the size asked for", async () => {
    const album = await albumNamed("Open Sea");
    const picture = async (params) => {
      const answer = await rawCall(engine.url, "getCoverArt", { u: USER, p: PASSWORD, ...params });
      assert.equal(answer.status, 200);
      assert.match(answer.type, /^image\//, answer.bytes.toString().slice(0, 200));
      return pictureSize(answer.bytes);
    };
    assert.deepEqual(await picture({ id: album.id }), [300, 200]);
    assert.deepEqual(await picture({ id: album.id, size: 60 }), [60, 40]);
    assert.deepEqual(await picture({ id: album.id, size: 1000 }), [300, 200]);
    const song = ok(await api.getAlbum({ id: album.id })).album.song[0];
    assert.deepEqual(await picture({ id: song.coverArt, size: 30 }), [30, 20]);
    assert.deepEqual(await picture({ id: album.artistId, size: 30 }), [30, 20]);
    const clientAnswer = await api.getCoverArt({ id: album.id, size: 90 });
    assert.deepEqual(pictureSize(Buffer.from(await clientAnswer.arrayBuffer())), [90, 60]);
    assert.equal(json(await call("getCoverArt", { id: (await albumNamed("Unknown album")).id })).error.code, 70);

    // The info answers point at the same picture at three sizes, without the caller's credentials.
    const albumInfo = ok(await api.getAlbumInfo2({ id: album.id })).albumInfo;
    const artistInfo = ok(await api.getArtistInfo2({ id: album.artistId })).artistInfo2;
    assert.equal(artistInfo.albumCount, 1);
    const follow = async (address) => {
      assert.equal(address.includes(PASSWORD), false, address);
      const url = new URL(address);
      assert.equal(url.host, new URL(engine.url).host);
      url.searchParams.set("u", USER);
      url.searchParams.set("p", PASSWORD);
      return pictureSize(Buffer.from(await (await fetch(url)).arrayBuffer()));
    };
    assert.deepEqual(await follow(albumInfo.smallImageUrl), [150, 100]);
    assert.deepEqual(await follow(artistInfo.largeImageUrl), [300, 200]);
  });

  test("answers are XML unless JSON is asked for, errors included, always with HTTP 200", async () => {
    const text = async (method, params) => {
      const answer = await rawCall(engine.url, method, params);
      assert.equal(answer.status, 200);
      assert.match(answer.type, /^text\/xml/);
      return answer.bytes.toString();
    };
    const pong = await text("ping.view", { u: USER, p: PASSWORD });
    assert.match(pong, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<subsonic-response xmlns="http:\/\/subsonic.org\/restapi" status="ok" version="1.16.1" type="[a-z]+" serverVersion="[\d.]+" openSubsonic="true"\/>$/);
    const quiet = await albumNamed("Quiet Hours");
    const album = await text("getAlbum", { u: USER, p: PASSWORD, id: quiet.id });
    assert.match(album, /<album id="al_[0-9a-f]+" name="Quiet Hours" [^>]*><song id="tr0-c-3" [^>]*title="Gamma &amp; Tune"[^>]*\/><\/album><\/subsonic-response>$/);
    const errors = [
      [["getAlbum", { u: USER, p: PASSWORD }], 10],
      [["ping", { u: USER, p: "wrong" }], 40],
      [["getAlbum", { u: USER, p: PASSWORD, id: "al_nothing" }], 70],
      [["noSuchMethod", { u: USER, p: PASSWORD }], 70],
    ];
    for (const [[method, params], code] of errors)
      assert.match(await text(method, params), new RegExp(`status="failed"[^>]*><error code="${code}" message="[^"]+"/></subsonic-response>$`), method);

    const posted = await fetch(`${engine.url}rest/ping.view`, {
      method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ u: USER, p: PASSWORD, f: "json" }).toString(),
    });
    assert.equal((await posted.json())["subsonic-response"].status, "ok");
    const otherSite = await rawCall(engine.url, "ping", { u: USER, p: PASSWORD }, { headers: { Origin: "http://example.com" } });
    assert.equal(otherSite.status, 403);
  });

  test("ids stay the same after a restart", async () => {
    const before = ok(await api.getAlbumList2({ type: "alphabeticalByName", size: 10 })).albumList2.album;
    const songs = ok(await api.getAlbum({ id: before[2].id })).album.song.map((s) => s.id);
    await engine.stop();
    engine = await startEngine(folder);
    api = client(engine.url, { username: USER, password: PASSWORD });
    const later = ok(await api.getAlbumList2({ type: "alphabeticalByName", size: 10 })).albumList2.album;
    assert.deepEqual(later.map((a) => [a.id, a.name]), before.map((a) => [a.id, a.name]));
    assert.deepEqual(ok(await api.getAlbum({ id: before[2].id })).album.song.map((s) => s.id), songs);
    for (const id of songs) ok(await api.getSong({ id }));
  });

  test("wrong passwords count towards the lockout of wrong PINs", async () => {
    for (let attempt = 0; attempt < 5; attempt++) assert.equal(json(await call("ping", { p: "wrong" })).error.code, 40);
    const locked = json(await call("ping"));
    assert.equal(locked.error.code, 40);
    assert.match(locked.error.message, /Try again in \d+ seconds/);
  });
});
