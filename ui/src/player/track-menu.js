// The ⋮ menu of a track (play, queue, library, offline, recording and playlists), and the
// menu element other screens open with their own items.

import { $, GLYPH } from "../lib/dom.js";
import { addToLibrary, addToPlaylist, createPlaylist, freePlaylistName, removeFromLibrary } from "./library.js";
import { saveOffline } from "./offline.js";
import { player } from "./playback.js";
import { startRecording } from "./radio.js";
import { state } from "./state.js";
import { isLive, isWebUrl, trackKey } from "./tracks.js";

let menuReturnFocus = null;
// Opens the menu under `anchor`; `fill(add, separator)` puts its items in.
export function openMenu(anchor, fill) {
  const menu = $("trackMenu");
  menu.textContent = "";
  menuReturnFocus = anchor;
  const add = (glyph, label, action) => {
    const b = document.createElement("button");
    b.type = "button";
    b.setAttribute("role", "menuitem");
    const g = document.createElement("span");
    g.className = "fa";
    g.setAttribute("aria-hidden", "true");
    g.textContent = glyph;
    b.append(g, document.createTextNode(label));
    b.addEventListener("click", () => { closeTrackMenu(); action(); });
    menu.append(b);
  };
  const separator = () => { const hr = document.createElement("hr"); hr.setAttribute("role", "separator"); menu.append(hr); };
  fill(add, separator);
  menu.hidden = false;
  const box = anchor.getBoundingClientRect();
  const width = menu.offsetWidth, height = menu.offsetHeight;
  menu.style.left = Math.max(8, Math.min(window.innerWidth - width - 8, box.right - width)) + "px";
  menu.style.top = (box.bottom + height + 8 < window.innerHeight ? box.bottom + 4 : Math.max(8, box.top - height - 4)) + "px";
  menu.querySelector("button").focus();
}
export function openTrackMenu(track, anchor) {
  openMenu(anchor, (add, separator) => {
    add(GLYPH.play, "Play", () => player.playFrom([track], 0));
    add(GLYPH.next, "Play next", () => player.playNext(track));
    const inLibrary = state.library.some((t) => trackKey(t) === trackKey(track));
    if (inLibrary) add(GLYPH.remove, "Remove from library", () => removeFromLibrary(track));
    else add(GLYPH.heart, "Add to library", () => addToLibrary([track]));
    if (isWebUrl(track.url) && !isLive(track) && !track.localUrl) add(GLYPH.download, "Save offline", () => saveOffline(track));
    if (isLive(track) && isWebUrl(track.url)) add(GLYPH.radio, "Play and record", () => { player.playFrom([track], 0); startRecording(); });
    separator();
    if (!state.playlists.length) add(GLYPH.plus, "New playlist with this track", () => createPlaylist(freePlaylistName(), [track]));
    state.playlists.forEach((playlist) => add(GLYPH.list, "Add to \u201c" + playlist.name + "\u201d", () => addToPlaylist(playlist, track)));
    if (state.playlists.length) add(GLYPH.plus, "New playlist with this track", () => createPlaylist(freePlaylistName(), [track]));
  });
}
export function closeTrackMenu() {
  const menu = $("trackMenu");
  if (menu.hidden) return;
  menu.hidden = true;
  if (menuReturnFocus && document.contains(menuReturnFocus)) menuReturnFocus.focus();
}
export function wireMenu() {
  const menu = $("trackMenu");
  menu.addEventListener("keydown", (event) => {
    const items = Array.from(menu.querySelectorAll("button"));
    const at = items.indexOf(document.activeElement);
    // Keys the menu uses stop here: the player's own shortcuts (volume, closing the
    // now-playing view) must not act on them as well.
    if (["ArrowDown", "ArrowUp", "Home", "End", "Escape", "Tab"].includes(event.key)) event.stopPropagation();
    if (event.key === "Home" || event.key === "End") {
      event.preventDefault();
      items[event.key === "Home" ? 0 : items.length - 1].focus();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      items[(at + (event.key === "ArrowDown" ? 1 : items.length - 1)) % items.length].focus();
    } else if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      closeTrackMenu();
    }
  });
  document.addEventListener("pointerdown", (event) => { if (!menu.hidden && !menu.contains(event.target)) closeTrackMenu(); });
}
