// What the collection screens (artists, albums, genres and the pages of one of them) share:
// the engine's collection answers, their addresses in this page, covers and album tiles.

import { api } from "../lib/api.js";
import { GLYPH, countOf, formatTime, iconButton } from "../lib/dom.js";
import { PagedItems } from "../lib/paged-items.js";
import { showError } from "../lib/toasts.js";
import { VirtualGrid } from "../lib/virtual-grid.js";
import { VirtualList } from "../lib/virtual-list.js";
import { showPlayModes } from "./now-playing.js";
import { player } from "./playback.js";
import { saveSettings, state } from "./state.js";
import { artElement } from "./tracks.js";

export const COLLECTION = "/api/collection/";

// Addresses of the pages of one artist, album or genre inside this page ("#album/al_…").
export const albumHref = (id) => "#album/" + encodeURIComponent(id);
export const artistHref = (id) => "#artist/" + encodeURIComponent(id);
export const genreHref = (name) => "#genre/" + encodeURIComponent(name);

// A paged list of the collection: `path` is the list's address with its order and filters.
export function fetchPageOf(path) {
  const joiner = path.includes("?") ? "&" : "?";
  return (offset, size, signal) => api(COLLECTION + path + joiner + "offset=" + offset + "&size=" + size, { signal });
}

// Names the engine could not give (an empty tag) still show as a group with a plain name.
export const albumTitle = (album) => String((album && album.title) || "Unknown album");
export const artistName = (artist) => String((artist && artist.name) || "Unknown artist");
export const albumArtist = (album) => String((album && album.artist) || "Unknown artist");
export const genreName = (genre) => String((genre && genre.name) || "Unknown genre");

// "2019 · 12 tracks · 48:03": what is known about an album, in one line.
export function albumFacts(album, withGenre) {
  const facts = [];
  if (album.year > 0) facts.push(String(album.year));
  if (withGenre && album.genre) facts.push(String(album.genre));
  facts.push(countOf(Number(album.trackCount) || 0, "track"));
  if (album.duration > 0) facts.push(formatTime(album.duration));
  return facts.join(" \u00b7 ");
}

// A cover picture, or the glyph of its kind when there is none or it does not load.
export const coverElement = (cover, glyph, extraClass) => artElement({ artwork: typeof cover === "string" ? cover : "" }, extraClass, glyph);

// A link to a page of the collection: a picture, a name and a line about it.
export function collectionLink(className, href, picture, name, about) {
  const link = document.createElement("a");
  link.className = className;
  link.href = href;
  const meta = document.createElement("span");
  meta.className = "meta";
  const title = document.createElement("b");
  title.className = "title";
  title.textContent = name;
  const line = document.createElement("span");
  line.textContent = about;
  meta.append(title, line);
  link.append(picture, meta);
  return link;
}

// An album tile: the cover and names open the album; the button on the cover plays it at once.
export function albumTile(album) {
  const tile = document.createElement("div");
  tile.className = "tile";
  const about = albumArtist(album) + (album.year > 0 ? " \u00b7 " + album.year : "");
  tile.append(collectionLink("tile-main", albumHref(album.id), coverElement(album.cover, GLYPH.music, "cover"), albumTitle(album), about),
    iconButton(GLYPH.play, "Play " + albumTitle(album), () => playAlbum(album.id, false), "tile-play"));
  return tile;
}

// The place of an item still on its way: a quiet box of the same size.
export function pendingTile() {
  const tile = document.createElement("div");
  tile.className = "tile";
  const box = document.createElement("span");
  box.className = "art cover";
  const label = document.createElement("span");
  label.className = "sr-only";
  label.textContent = "Loading\u2026";
  tile.append(box, label);
  return tile;
}
export function pendingRow() {
  const row = document.createElement("div");
  const label = document.createElement("span");
  label.className = "muted pending-text";
  label.textContent = "Loading\u2026";
  row.append(label);
  return row;
}

// A virtual list (or grid) fed page by page from a collection list. `open(path, refetch)` shows
// the list at that address (order and filters in its query): a new address starts at the top,
// the same one fetches again what is in view (unless `refetch` is false), keeping the place.
export function pagedView(element, options) {
  // `emptyText` may change while the view lives (a filter that finds nothing says so).
  const view = { path: "", emptyText: options.emptyText };
  const what = options.what;
  const show = () => {
    const sentence = view.paged.error ? "Could not load the " + what + ": " + view.paged.error
      : view.paged.loading ? "Loading the " + what + "\u2026" : view.emptyText;
    view.list.setItems(view.paged.items, sentence);
    if (options.onTotal) options.onTotal(view.paged.total);
  };
  view.paged = new PagedItems((offset, size, signal) => fetchPageOf(view.path)(offset, size, signal), show);
  const List = options.grid ? VirtualGrid : VirtualList;
  view.list = new List(element, {
    renderRow: options.renderRow, renderPending: options.grid ? pendingTile : pendingRow,
    onRange: (first, last) => view.paged.want(first, last), emptyText: "Loading the " + what + "\u2026",
  });
  view.open = (path, refetch = true) => {
    if (path === view.path) {
      if (refetch) view.paged.reload();
      view.list.schedule();
      return;
    }
    view.path = path;
    element.scrollTop = 0;
    view.paged.restart();
  };
  return view;
}

// An album's tracks in their order, as the engine answers them.
export async function albumTracks(albumId) {
  const answer = await api(COLLECTION + "albums/" + encodeURIComponent(albumId));
  return { album: answer.album || {}, tracks: Array.isArray(answer.tracks) ? answer.tracks : [] };
}

// Plays a whole album from its first track, or from a random one in shuffled order.
export async function playAlbum(albumId, shuffled) {
  try {
    const { tracks } = await albumTracks(albumId);
    if (tracks.length) playTracks(tracks, shuffled);
  } catch (error) {
    showError("Could not play the album: " + error.message);
  }
}
// Shuffled play turns the player's shuffle on (as its own button does) and starts anywhere.
export function playTracks(tracks, shuffled) {
  if (shuffled && !state.settings.shuffle) {
    saveSettings({ shuffle: true });
    showPlayModes();
  }
  player.playFrom(tracks, shuffled ? Math.floor(Math.random() * tracks.length) : 0);
}
