// Library and playlists screens.

import { $, GLYPH, iconButton, textButton } from "../lib/dom.js";
import { showInfo } from "../lib/toasts.js";
import { player } from "./playback.js";
import { editSection, lists, state, ui } from "./state.js";
import { trackKey, trackTitle } from "./tracks.js";

export const playlistListElement = document.createElement("div");
playlistListElement.className = "vlist";
playlistListElement.id = "playlistTracks";
playlistListElement.setAttribute("aria-label", "Playlist tracks");

// Stored lists hold their own copies, so editing one list never changes another.
const storable = (t) => Object.assign({}, t);

// Edits of the stored lists. Each one may run again on a newer copy saved by another
// screen, so it names what it changes (by id or track key) and leaves its input alone.
const missingFrom = (list, tracks) => {
  const known = new Set(list.map(trackKey));
  return tracks.filter((t) => !known.has(trackKey(t)));
};
const addTracks = (tracks) => (library) => { const fresh = missingFrom(library, tracks); return fresh.length ? library.concat(fresh) : undefined; };
const removeTrack = (key) => (library) => (library.some((t) => trackKey(t) === key) ? library.filter((t) => trackKey(t) !== key) : undefined);
const withPlaylist = (id, change) => (playlists) => {
  const at = playlists.findIndex((p) => p.id === id);
  if (at < 0) return undefined;
  const changed = change(Object.assign({}, playlists[at], { tracks: Array.isArray(playlists[at].tracks) ? playlists[at].tracks : [] }));
  if (!changed) return undefined;
  const next = playlists.slice();
  next[at] = changed;
  return next;
};

export function addToLibrary(tracks) {
  const fresh = missingFrom(state.library, tracks).map(storable);
  if (!fresh.length) { showInfo("Already in your library."); return Promise.resolve(); }
  return editSection("library", addTracks(fresh)).then(() => showInfo(fresh.length === 1 ? "Added \u201c" + trackTitle(fresh[0]) + "\u201d to your library."
    : "Added " + fresh.length + " tracks to your library.")).catch(() => {});
}
export function removeFromLibrary(track) {
  editSection("library", removeTrack(trackKey(track))).then(() => showInfo("Removed from your library.")).catch(() => {});
}

const newId = () => "pl-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2, 7);

export function createPlaylist(name, tracks) {
  const playlist = { id: newId(), name: name.trim().slice(0, 80) || "Playlist", tracks: (tracks || []).map(storable), createdAt: new Date().toISOString() };
  ui.openPlaylist = playlist.id;
  const saved = editSection("playlists", (playlists) => (playlists.some((p) => p.id === playlist.id) ? undefined : playlists.concat([playlist])));
  return saved.then(() => showInfo("Playlist \u201c" + playlist.name + "\u201d created.")).catch(() => {});
}
export function addToPlaylist(playlist, track) {
  const copy = storable(track);
  const saved = editSection("playlists", withPlaylist(playlist.id, (p) => {
    const fresh = missingFrom(p.tracks, [copy]);
    return fresh.length ? Object.assign(p, { tracks: p.tracks.concat(fresh) }) : undefined;
  }));
  saved.then((added) => showInfo((added ? "Added to \u201c" : "Already in \u201c") + playlist.name + "\u201d.")).catch(() => {});
}
const findPlaylist = (id) => state.playlists.find((p) => p.id === id);

export function renderPlaylists() {
  const index = $("playlistIndex");
  index.textContent = "";
  state.playlists.forEach((playlist) => {
    if (!Array.isArray(playlist.tracks)) playlist.tracks = [];
    if (!playlist.id) playlist.id = newId();
    const li = document.createElement("li");
    const b = textButton(GLYPH.list, String(playlist.name || "Playlist") + " (" + playlist.tracks.length + ")", () => {
      ui.openPlaylist = playlist.id;
      renderPlaylists();
    }, "chip");
    b.setAttribute("aria-pressed", String(playlist.id === ui.openPlaylist));
    li.append(b);
    index.append(li);
  });
  if (!findPlaylist(ui.openPlaylist)) ui.openPlaylist = state.playlists.length ? state.playlists[0].id : "";
  renderPlaylistDetail();
}

function renderPlaylistDetail() {
  const host = $("playlistDetail");
  const playlist = findPlaylist(ui.openPlaylist);
  host.textContent = "";
  if (!playlist) {
    const p = document.createElement("p");
    p.className = "muted";
    p.textContent = "No playlists yet. Name one above, then add tracks from any list with the \u22ee button.";
    host.append(p);
    lists.playlist.setItems([]);
    return;
  }
  const head = document.createElement("div");
  head.className = "actions";
  const title = document.createElement("h2");
  title.textContent = playlist.name;
  title.style.margin = "0";
  head.append(title,
    textButton(GLYPH.play, "Play", () => { if (playlist.tracks.length) player.playFrom(playlist.tracks, 0); else showInfo("This playlist is empty."); }, "primary"),
    textButton("\uf040", "Rename", () => startRename(playlist, head)),
    textButton(GLYPH.trash, "Delete", () => deletePlaylist(playlist)));
  host.append(head, playlistListElement);
  lists.playlist.setItems(playlist.tracks, "This playlist is empty. Add tracks with the \u22ee button on any track.");
}

function startRename(playlist, head) {
  const form = document.createElement("form");
  form.className = "inline-form";
  const input = document.createElement("input");
  input.type = "text";
  input.value = playlist.name;
  input.maxLength = 80;
  input.required = true;
  input.setAttribute("aria-label", "Playlist name");
  const save = document.createElement("button");
  save.type = "submit";
  save.className = "btn primary";
  save.textContent = "Save name";
  form.append(input, save);
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const name = input.value.trim();
    if (!name) return;
    const saved = editSection("playlists", withPlaylist(playlist.id, (p) => (p.name === name.slice(0, 80) ? undefined : Object.assign(p, { name: name.slice(0, 80) }))));
    renderPlaylists();
    saved.then(() => showInfo("Playlist renamed.")).catch(() => {});
  });
  input.addEventListener("keydown", (event) => { if (event.key === "Escape") renderPlaylistDetail(); });
  head.replaceWith(form);
  input.focus();
  input.select();
}

function deletePlaylist(playlist) {
  if (!window.confirm("Delete the playlist \u201c" + playlist.name + "\u201d? The tracks themselves stay.")) return;
  const saved = editSection("playlists", (playlists) => (playlists.some((p) => p.id === playlist.id) ? playlists.filter((p) => p.id !== playlist.id) : undefined));
  saved.then(() => showInfo("Playlist deleted.")).catch(() => {});
}

// Puts the track at place `to` of the playlist (wherever another screen has moved it since).
const placeTrack = (id, key, to) => withPlaylist(id, (p) => {
  const from = p.tracks.findIndex((t) => trackKey(t) === key);
  const place = Math.min(to, p.tracks.length - 1);
  if (from < 0 || from === place) return undefined;
  const tracks = p.tracks.slice();
  const [moved] = tracks.splice(from, 1);
  tracks.splice(place, 0, moved);
  return Object.assign(p, { tracks });
});

function movePlaylistTrack(playlist, index, delta) {
  const to = index + delta;
  if (to < 0 || to >= playlist.tracks.length) return;
  editSection("playlists", placeTrack(playlist.id, trackKey(playlist.tracks[index]), to)).catch(() => {});
  lists.playlist.focusIndex(to);
  const row = lists.playlist.rows.get(to);
  const same = row && row.querySelector(delta < 0 ? ".move-up" : ".move-down");
  if (same) same.focus();
}

export function playlistButtons(track, index) {
  const playlist = findPlaylist(ui.openPlaylist);
  const title = trackTitle(track);
  return [
    iconButton(GLYPH.up, "Move " + title + " up", () => movePlaylistTrack(playlist, index, -1), "move-up"),
    iconButton(GLYPH.down, "Move " + title + " down", () => movePlaylistTrack(playlist, index, 1), "move-down"),
    iconButton(GLYPH.remove, "Remove " + title + " from the playlist", () => {
      const key = trackKey(track);
      editSection("playlists", withPlaylist(playlist.id, (p) => (p.tracks.some((t) => trackKey(t) === key)
        ? Object.assign(p, { tracks: p.tracks.filter((t) => trackKey(t) !== key) }) : undefined))).catch(() => {});
    }),
  ];
}
