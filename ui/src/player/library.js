// Library and playlists screens.

import { confirmAction } from "../lib/dialogs.js";
import { $, GLYPH, countOf, iconButton, textButton } from "../lib/dom.js";
import { showError, showInfo } from "../lib/toasts.js";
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
    : "Added " + countOf(fresh.length, "track") + " to your library.")).catch(() => {});
}
export function removeFromLibrary(track) {
  editSection("library", removeTrack(trackKey(track))).then(() => showInfo("Removed from your library.")).catch(() => {});
}

const newId = () => "pl-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2, 7);

// Playlist names are told apart without regard to letter case.
const sameName = (a, b) => String(a || "").trim().toLowerCase() === String(b || "").trim().toLowerCase();
export const playlistNamed = (name, except) => state.playlists.find((p) => p !== except && sameName(p.name, name));
const nameTakenText = (name) => "There is already a playlist called \u201c" + playlistNamed(name).name + "\u201d. Choose another name.";

// "Playlist 1", "Playlist 2", ...: the first such name no playlist has.
export function freePlaylistName() {
  for (let n = state.playlists.length + 1; ; n++) if (!playlistNamed("Playlist " + n)) return "Playlist " + n;
}

// Resolves true when the playlist was made; a name already taken is refused.
export function createPlaylist(name, tracks) {
  const wanted = name.trim().slice(0, 80) || "Playlist";
  if (playlistNamed(wanted)) { showError(nameTakenText(wanted)); return Promise.resolve(false); }
  const playlist = { id: newId(), name: wanted, tracks: (tracks || []).map(storable), createdAt: new Date().toISOString() };
  ui.openPlaylist = playlist.id;
  const saved = editSection("playlists", (playlists) => (playlists.some((p) => p.id === playlist.id) ? undefined : playlists.concat([playlist])));
  return saved.then(() => { showInfo("Playlist \u201c" + playlist.name + "\u201d created."); return true; }).catch(() => true);
}
export function addToPlaylist(playlist, track) {
  addTracksToPlaylist(playlist, [track]);
}
// Adds the tracks the playlist does not have yet, at its end.
export function addTracksToPlaylist(playlist, tracks) {
  const copies = tracks.map(storable);
  let added = copies.length;
  const saved = editSection("playlists", withPlaylist(playlist.id, (p) => {
    const fresh = missingFrom(p.tracks, copies);
    added = fresh.length;
    return fresh.length ? Object.assign(p, { tracks: p.tracks.concat(fresh) }) : undefined;
  }));
  const name = "\u201c" + playlist.name + "\u201d";
  const one = copies.length === 1;
  saved.then((changed) => showInfo(changed ? (one ? "Added to " : "Added " + countOf(added, "track") + " to ") + name + "."
    : (one ? "\u201c" + trackTitle(copies[0]) + "\u201d is" : "These tracks are") + " already in " + name + ".")).catch(() => {});
}
const findPlaylist = (id) => state.playlists.find((p) => p.id === id);

// Where the focus was on the playlists screen, to be put back after a redraw.
function playlistsFocus() {
  const active = document.activeElement;
  if (!active || active === document.body) return null;
  if (playlistListElement.contains(active)) return { row: lists.playlist.focusedControl() };
  if ($("playlistIndex").contains(active)) return { playlist: active.dataset.playlist || "" };
  if ($("playlistDetail").contains(active)) return { action: active.dataset.action || "" };
  return null;
}
function restorePlaylistsFocus(focus) {
  if (!focus) return;
  if (focus.row) { lists.playlist.restoreFocus(focus.row); return; }
  const detail = $("playlistDetail");
  const target = (focus.action && detail.querySelector("[data-action='" + focus.action + "']"))
    || $("playlistIndex").querySelector("[data-playlist='" + CSS.escape(focus.playlist || ui.openPlaylist) + "']")
    || $("playlistIndex").querySelector("button") || $("newPlaylistName");
  target.focus();
}

export function renderPlaylists(focusAfter) {
  const focus = focusAfter || playlistsFocus();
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
    b.dataset.playlist = playlist.id;
    li.append(b);
    index.append(li);
  });
  if (!findPlaylist(ui.openPlaylist)) ui.openPlaylist = state.playlists.length ? state.playlists[0].id : "";
  renderPlaylistDetail();
  restorePlaylistsFocus(focus);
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
  const action = (name, button) => { button.dataset.action = name; return button; };
  head.append(title,
    action("play", textButton(GLYPH.play, "Play", () => { if (playlist.tracks.length) player.playFrom(playlist.tracks, 0); else showInfo("This playlist is empty."); }, "primary")),
    action("rename", textButton("\uf040", "Rename", () => startRename(playlist, head))),
    action("delete", textButton(GLYPH.trash, "Delete", () => deletePlaylist(playlist))));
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
    const name = input.value.trim().slice(0, 80);
    if (!name) return;
    if (playlistNamed(name, playlist)) { showError(nameTakenText(name)); input.focus(); return; }
    const saved = editSection("playlists", withPlaylist(playlist.id, (p) => (p.name === name ? undefined : Object.assign(p, { name }))));
    renderPlaylists({ action: "rename" });
    saved.then(() => showInfo("Playlist renamed.")).catch(() => {});
  });
  input.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    event.stopPropagation();
    renderPlaylistDetail();
    restorePlaylistsFocus({ action: "rename" });
  });
  head.replaceWith(form);
  input.focus();
  input.select();
}

async function deletePlaylist(playlist) {
  if (!(await confirmAction("Delete the playlist \u201c" + playlist.name + "\u201d? The tracks themselves stay.", "Delete playlist"))) return;
  const saved = editSection("playlists", (playlists) => (playlists.some((p) => p.id === playlist.id) ? playlists.filter((p) => p.id !== playlist.id) : undefined));
  renderPlaylists({ playlist: "" });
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
  // Focus follows the track: the same move button, or the other one at an end of the list.
  const row = lists.playlist.rows.get(to);
  const same = row && row.querySelector(delta < 0 ? ".move-up" : ".move-down");
  const other = row && row.querySelector(delta < 0 ? ".move-down" : ".move-up");
  if (same && !same.disabled) same.focus();
  else if (other) other.focus();
}

export function playlistButtons(track, index) {
  const playlist = findPlaylist(ui.openPlaylist);
  const title = trackTitle(track);
  const up = iconButton(GLYPH.up, "Move " + title + " up", () => movePlaylistTrack(playlist, index, -1), "move-up");
  const down = iconButton(GLYPH.down, "Move " + title + " down", () => movePlaylistTrack(playlist, index, 1), "move-down");
  // The first track cannot move up, nor the last one down.
  up.disabled = index === 0;
  down.disabled = !playlist || index === playlist.tracks.length - 1;
  return [
    up,
    down,
    iconButton(GLYPH.remove, "Remove " + title + " from the playlist", () => {
      const key = trackKey(track);
      editSection("playlists", withPlaylist(playlist.id, (p) => (p.tracks.some((t) => trackKey(t) === key)
        ? Object.assign(p, { tracks: p.tracks.filter((t) => trackKey(t) !== key) }) : undefined))).catch(() => {});
    }),
  ];
}
