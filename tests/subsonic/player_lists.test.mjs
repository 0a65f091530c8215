// The phone apps and the player share their lists, through the real engine and the npm client
// "subsonic-api": playlists made and changed in an app are the player's (seen by GET /api/state
// and announced to open screens), the player's own edits show in the app, stars are Library
// favourites, scrobbles fill Recent, and the play queue, lyrics and radio stations; with staff
// access on, a member's rights decide what their app may change.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { client, engineRequest, makeProgramFolder, rawCall, startAssets, startEngine } from "./support.mjs";

const USER = "shop";
const PASSWORD = "counter tunes 4";
const OWNER_PIN = "2468";
const CASHIER_PIN = "1357";

const seedFor = (base) => [
  { id: "p-1", title: "First Light", artist: "Lamu Strings", album: "Coastline", genre: "Folk", trackNumber: 1, url: `${base}/tone.wav` },
  { id: "p-2", title: "Second Tide", artist: "Lamu Strings", album: "Coastline", genre: "Folk", trackNumber: 2, url: `${base}/tone.wav` },
  { id: "p-3", title: "Third Wind", artist: "Nairobi Brass", album: "City Horns", genre: "Jazz", url: `${base}/tone.wav` },
  { id: "p-4", title: "Fourth Street", artist: "Nairobi Brass", album: "City Horns", genre: "Jazz", url: `${base}/tone.wav` },
  { id: "r-1", title: "Shop FM", category: "Radio", live: true, url: "http://127.0.0.1:9/live.mp3" },
];

let assets, folder, engine, api;
const songs = {};  // title -> song id
const ok = (answer) => { assert.equal(answer.status, "ok", JSON.stringify(answer.error)); return answer; };
const failed = (answer, code) => { assert.equal(answer.status, "failed"); assert.equal(answer.error.code, code, answer.error.message); };
const engineJson = (path, body, token) => engineRequest(engine.url, path, body, token);
const state = async () => (await engineJson("/api/state")).data;
const keys = (tracks) => tracks.map((t) => t.id || t.url);

// Saves a section as a player screen does, under the revision it read.
async function playerEdit(section, change) {
  const { data } = await engineJson("/api/state/section?name=" + section);
  const saved = await engineJson("/api/state/put", { section, value: change(data.value), ifRevision: data.revision });
  assert.equal(saved.status, 200, JSON.stringify(saved.data));
}

// The section changes an open player screen hears of, from GET /api/state/events.
function listenToStateEvents() {
  const heard = [];
  const controller = new AbortController();
  (async () => {
    const response = await fetch(engine.url + "api/state/events", { signal: controller.signal });
    const decoder = new TextDecoder();
    let text = "";
    for await (const chunk of response.body) {
      text += decoder.decode(chunk, { stream: true });
      for (const match of text.matchAll(/^data: (\{.*\})$/gm)) heard.push(JSON.parse(match[1]));
      text = text.slice(text.lastIndexOf("\n") + 1);
    }
  })().catch(() => {});
  return { heard, close: () => controller.abort() };
}

async function heardOf(events, section, revision) {
  for (let waited = 0; waited < 5000; waited += 50) {
    if (events.heard.some((e) => e.section === section && e.revision === revision)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`no open screen heard of ${section} revision ${revision}: ${JSON.stringify(events.heard)}`);
}

before(async () => {
  assets = await startAssets();
  folder = makeProgramFolder(seedFor(assets.base));
  engine = await startEngine(folder);
  const saved = await engineJson("/api/phone-apps/settings", { enabled: true, userName: USER, password: PASSWORD });
  assert.equal(saved.status, 200, JSON.stringify(saved.data));
  api = client(engine.url, { username: USER, password: PASSWORD });
  for (const song of ok(await api.search3({ query: "", songCount: 50, artistCount: 0, albumCount: 0 })).searchResult3.song) songs[song.title] = song.id;
  assert.ok(songs["First Light"] && songs["Fourth Street"], JSON.stringify(songs));
});

after(async () => {
  if (engine) await engine.stop();
  if (assets) assets.close();
  if (folder) folder.remove();
});

describe("the player's lists in the phone apps", { concurrency: false }, () => {
  test("a playlist made and changed in an app is the player's, heard by open screens at once", async () => {
    const events = listenToStateEvents();
    try {
      const made = ok(await api.createPlaylist({ name: " Shop Mix ", songId: [songs["First Light"], songs["Second Tide"], songs["First Light"]] })).playlist;
      assert.equal(made.name, "Shop Mix");
      assert.equal(made.songCount, 2);
      assert.deepEqual(made.entry.map((s) => s.title), ["First Light", "Second Tide"]);
      let player = await state();
      const stored = player.playlists.find((p) => p.id === made.id);
      assert.ok(stored, "the player has no such playlist");
      assert.deepEqual(keys(stored.tracks), ["p-1", "p-2"]);
      // The player keeps its own track objects, not the protocol's songs.
      assert.equal(stored.tracks[0].url, `${assets.base}/tone.wav`);
      assert.equal(stored.tracks[0].albumId, undefined);
      await heardOf(events, "playlists", player.revisions.playlists);

      failed(await api.createPlaylist({ name: "shop MIX" }), 0);
      failed(await api.createPlaylist({ name: "Broken", songId: [songs["First Light"], "tr0-no-such-song"] }), 70);
      assert.equal((await state()).revisions.playlists, player.revisions.playlists, "a refused playlist was saved");

      ok(await api.updatePlaylist({ playlistId: made.id, name: "Shop Mix Two", songIndexToRemove: [0], songIdToAdd: [songs["Third Wind"]] }));
      player = await state();
      const changed = player.playlists.find((p) => p.id === made.id);
      assert.equal(changed.name, "Shop Mix Two");
      assert.deepEqual(keys(changed.tracks), ["p-2", "p-3"]);
      await heardOf(events, "playlists", player.revisions.playlists);
    } finally {
      events.close();
    }
  });

  test("the player's own playlist edits show in the app; positions count the songs the app was shown", async () => {
    const mix = (await state()).playlists.find((p) => p.name === "Shop Mix Two");
    // The player files a track the collection does not know (a file since removed) first, adds
    // one at the end, and makes a playlist of its own.
    await playerEdit("playlists", (playlists) => playlists.map((p) => (p.id === mix.id
      ? { ...p, tracks: [{ id: "gone", title: "Removed file" }, ...p.tracks, seedFor(assets.base)[3]] } : p))
      .concat([{ id: "pl-player", name: "Made in the player", tracks: [seedFor(assets.base)[0]], createdAt: "2026-12-18T09:00:00.000Z" }]));
    const listed = ok(await api.getPlaylists()).playlists.playlist;
    assert.deepEqual(listed.map((p) => [p.name, p.songCount]).sort(), [["Made in the player", 1], ["Shop Mix Two", 3]]);
    const shown = ok(await api.getPlaylist({ id: mix.id })).playlist;
    assert.deepEqual(shown.entry.map((s) => s.title), ["Second Tide", "Third Wind", "Fourth Street"]);

    // Index 1 is "Third Wind" as the app saw it, whatever the player keeps before it.
    ok(await api.updatePlaylist({ playlistId: mix.id, songIndexToRemove: [1] }));
    assert.deepEqual(keys((await state()).playlists.find((p) => p.id === mix.id).tracks), ["gone", "p-2", "p-4"]);
    failed(await api.updatePlaylist({ playlistId: mix.id, songIndexToRemove: ["1x"] }), 0);
    assert.deepEqual(keys((await state()).playlists.find((p) => p.id === mix.id).tracks), ["gone", "p-2", "p-4"]);

    // createPlaylist with an id replaces the songs; deletePlaylist removes it from the player.
    const replaced = ok(await api.createPlaylist({ playlistId: "pl-player", songId: [songs["Fourth Street"]] })).playlist;
    assert.deepEqual(replaced.entry.map((s) => s.title), ["Fourth Street"]);
    assert.equal(replaced.name, "Made in the player");
    ok(await api.deletePlaylist({ id: "pl-player" }));
    assert.equal((await state()).playlists.some((p) => p.id === "pl-player"), false);
    failed(await api.deletePlaylist({ id: "pl-player" }), 70);
    failed(await api.getPlaylist({ id: "pl-player" }), 70);
  });

  test("stars are the player's Library favourites; albums and artists are starred for the apps", async () => {
    const coastline = ok(await api.getSong({ id: songs["First Light"] })).song;
    ok(await api.star({ id: [songs["First Light"]], albumId: [coastline.albumId], artistId: [coastline.artistId] }));
    let library = (await state()).library;
    assert.deepEqual(keys(library), ["p-1"]);
    assert.equal(library[0].title, "First Light");
    ok(await api.star({ id: [songs["First Light"]] }));  // a second star changes nothing
    assert.equal((await state()).library.length, 1);

    // A favourite added in the player is starred in the app.
    await playerEdit("library", (list) => list.concat([seedFor(assets.base)[2]]));
    const starred = ok(await api.getStarred2()).starred2;
    assert.deepEqual(starred.song.map((s) => s.title), ["First Light", "Third Wind"]);
    assert.ok(starred.song.every((s) => s.starred), "a starred song without its time");
    assert.deepEqual(starred.album.map((a) => a.name), ["Coastline"]);
    assert.deepEqual(starred.artist.map((a) => a.name), ["Lamu Strings"]);

    // Every other list marks the same songs, albums and artists, and only those.
    const marked = (list) => list.filter((item) => item.starred).map((item) => item.title ?? item.name).sort();
    const everything = ok(await api.search3({ query: "", songCount: 100 })).searchResult3;
    assert.deepEqual(marked(everything.song), ["First Light", "Third Wind"]);
    assert.deepEqual(marked(everything.album), ["Coastline"]);
    assert.deepEqual(marked(everything.artist), ["Lamu Strings"]);
    const album = ok(await api.getAlbum({ id: coastline.albumId })).album;
    assert.ok(album.starred && album.song.find((s) => s.title === "First Light").starred, JSON.stringify(album));
    assert.ok(ok(await api.getArtist({ id: coastline.artistId })).artist.starred);
    assert.ok(ok(await api.getSong({ id: songs["First Light"] })).song.starred);

    ok(await api.unstar({ id: [songs["First Light"]], albumId: [coastline.albumId], artistId: [coastline.artistId] }));
    library = (await state()).library;
    assert.deepEqual(keys(library), ["p-3"]);
    const after = ok(await api.getStarred2()).starred2;
    assert.deepEqual([after.song?.length, after.album?.length ?? 0, after.artist?.length ?? 0], [1, 0, 0]);
    failed(await api.star({ albumId: ["al_0000000000000000"] }), 70);
    failed(await api.star({}), 10);
  });

  test("plays reported by an app fill Recent newest on top; now playing and the play queue", async () => {
    const before = (await state()).revisions.recent;
    ok(await api.scrobble({ id: songs["Fourth Street"], submission: false }));
    assert.equal((await state()).revisions.recent, before, "a song playing now counted as played");
    const playing = ok(await api.getNowPlaying()).nowPlaying.entry;
    assert.deepEqual(playing.map((e) => [e.title, e.username, e.playerName]), [["Fourth Street", USER, "subsonic-api"]]);

    // Two plays sent together by an app that was offline: the later one ends on top.
    const sent = await rawCall(engine.url, "scrobble", {
      u: USER, p: PASSWORD, f: "json", c: "test", v: "1.16.1",
      id: songs["Second Tide"], time: "1766050000000",
    });
    assert.equal(sent.status, 200);
    const both = new URLSearchParams({ u: USER, p: PASSWORD, f: "json", c: "test", v: "1.16.1" });
    both.append("id", songs["First Light"]); both.append("time", "1766050300000");
    both.append("id", songs["Third Wind"]); both.append("time", "1766050200000");
    ok(JSON.parse(await (await fetch(engine.url + "rest/scrobble.view?" + both)).text())["subsonic-response"]);
    assert.deepEqual(keys((await state()).recent).slice(0, 3), ["p-1", "p-3", "p-2"]);

    ok(await api.savePlayQueue({ id: [songs["First Light"], songs["Second Tide"], songs["Third Wind"]], current: songs["Second Tide"], position: 61500 }));
    const queue = ok(await api.getPlayQueue()).playQueue;
    assert.deepEqual(queue.entry.map((s) => s.title), ["First Light", "Second Tide", "Third Wind"]);
    assert.equal(queue.current, songs["Second Tide"]);
    assert.equal(queue.position, 61500);
    assert.equal(queue.username, USER);
    ok(await api.savePlayQueue({ position: 0 }));
    assert.equal(ok(await api.getPlayQueue()).playQueue, undefined);
  });

  test("lyrics are the player's, timed when they are written with times; radio stations are the catalogue's", async () => {
    const extensions = ok(await api.getOpenSubsonicExtensions()).openSubsonicExtensions.map((e) => e.name);
    assert.ok(extensions.includes("songLyrics"), extensions.join());
    await playerEdit("lyrics", (lyrics) => ({ ...lyrics, "p-1": "[ar:Lamu Strings]\n[00:03.50]World\n[00:01.00]Hello", "p-2": "Plain line\n\nSecond verse\n" }));
    const [timed] = ok(await api.getLyricsBySongId({ id: songs["First Light"] })).lyricsList.structuredLyrics;
    assert.equal(timed.synced, true);
    assert.deepEqual(timed.line.map((l) => [l.start, l.value]), [[1000, "Hello"], [3500, "World"]]);
    assert.equal(timed.displayTitle, "First Light");
    const [plain] = ok(await api.getLyricsBySongId({ id: songs["Second Tide"] })).lyricsList.structuredLyrics;
    assert.equal(plain.synced, false);
    assert.deepEqual(plain.line.map((l) => l.value), ["Plain line", "", "Second verse"]);
    assert.equal(ok(await api.getLyricsBySongId({ id: songs["Third Wind"] })).lyricsList.structuredLyrics, undefined);
    failed(await api.getLyricsBySongId({ id: "tr0-no-such-song" }), 70);

    const byName = ok(await api.getLyrics({ artist: "lamu strings", title: "second tide" })).lyrics;
    assert.equal(byName.value, "Plain line\n\nSecond verse");
    assert.equal(ok(await api.getLyrics({ artist: "Someone Else", title: "Second Tide" })).lyrics.value, undefined);

    const stations = ok(await api.getInternetRadioStations()).internetRadioStations.internetRadioStation;
    assert.deepEqual(stations.map((s) => [s.id, s.name, s.streamUrl]), [["r-1", "Shop FM", "http://127.0.0.1:9/live.mp3"]]);
  });

  test("with staff access on, a member whose role may not edit reads but changes nothing", async () => {
    const config = (await engineJson("/api/orvane/rbac/config")).data;
    const users = config.users.map((user) => (user.id === "usr-admin" ? { ...user, pin: OWNER_PIN } : user))
      .concat([{ name: "Vera Viewer", username: "vera", roleId: "viewer", active: true, pin: CASHIER_PIN }]);
    const saved = await engineJson("/api/orvane/rbac/save", { enabled: true, users });
    assert.equal(saved.status, 200, JSON.stringify(saved.data));
    const vera = saved.data.users.find((u) => u.username === "vera");
    const token = (await engineJson("/api/orvane/rbac/login", { userId: vera.id, pin: CASHIER_PIN })).data.token;
    const set = await engineJson("/api/phone-apps/member-password", { memberId: vera.id, password: "vera-listens" }, token);
    assert.equal(set.status, 200, JSON.stringify(set.data));
    const veraApp = client(engine.url, { username: "vera", password: "vera-listens" });

    const before = await state();
    assert.ok(ok(await veraApp.getPlaylists()).playlists.playlist.length > 0);
    failed(await veraApp.createPlaylist({ name: "Vera's" }), 50);
    failed(await veraApp.star({ id: [songs["Fourth Street"]] }), 50);
    ok(await veraApp.scrobble({ id: songs["Fourth Street"] }));
    const after = await state();
    assert.deepEqual([after.revisions.playlists, after.revisions.library, after.revisions.recent],
      [before.revisions.playlists, before.revisions.library, before.revisions.recent]);
    // Her play queue is her own.
    ok(await veraApp.savePlayQueue({ id: [songs["Fourth Street"]], position: 5 }));
    assert.equal(ok(await veraApp.getPlayQueue()).playQueue.entry.length, 1);
  });
});
