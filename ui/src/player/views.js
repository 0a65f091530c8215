// Switching between screens, and the player's keyboard shortcuts.

import { $, numberOr } from "../lib/dom.js";
import { VirtualList } from "../lib/virtual-list.js";
import { feeds, openFirstFeed } from "./feeds.js";
import { showAlbumPage } from "./album-page.js";
import { albumsGrid, showAlbums } from "./albums.js";
import { artistPageGrid, showArtistPage } from "./artist-page.js";
import { artistsList, showArtists } from "./artists.js";
import { genreAlbumsGrid, showGenrePage } from "./genre-page.js";
import { genresList, showGenres } from "./genres.js";
import { closeNowView, showVolume } from "./now-playing.js";
import { loadOffline } from "./offline.js";
import { applyVolume, player, volume } from "./playback.js";
import { pollRecording, renderRadio } from "./radio.js";
import { lists, saveSettings, state, ui } from "./state.js";
import { closeTrackMenu } from "./track-menu.js";

const VIEWS = ["search", "browse", "artists", "albums", "genres", "artist", "album", "genre", "library", "playlists", "recent",
  "computer", "offline", "radio", "feeds", "sound", "workspace"];
// Pages of one artist, album or genre: their address names it after a slash ("#album/al_…"),
// and the section they belong to stays marked in the navigation.
const ITEM_PAGES = { artist: "artists", album: "albums", genre: "genres" };

function parseRoute(requested) {
  // The section links point at their sections ("#view-radio"); addresses name them ("#radio").
  const text = String(requested || "").replace(/^view-/, "");
  const slash = text.indexOf("/");
  let name = slash < 0 ? text : text.slice(0, slash);
  let item = "";
  try { item = slash < 0 ? "" : decodeURIComponent(text.slice(slash + 1)); } catch (ignored) { item = ""; }
  if (!VIEWS.includes(name)) name = "browse";
  if (ITEM_PAGES[name] && !item) name = ITEM_PAGES[name];
  if (!ITEM_PAGES[name]) item = "";
  return { name, item, route: item ? name + "/" + encodeURIComponent(item) : name };
}

export function showView(requested, fromSearch) {
  const { name, item, route } = parseRoute(requested);
  if (name !== "search") ui.lastView = route;
  ui.view = name;
  for (const view of VIEWS) $("view-" + view).hidden = view !== name;
  const section = ITEM_PAGES[name] || name;
  document.querySelectorAll("#navList a").forEach((a) => {
    if (a.dataset.view === section) a.setAttribute("aria-current", "page"); else a.removeAttribute("aria-current");
  });
  showCurrentSection();
  if (name === "offline") loadOffline(true);
  if (name === "feeds") openFirstFeed();
  if (name === "radio") { renderRadio(); pollRecording(); }
  showCollection(name, item);
  if (name !== "search" && !fromSearch && location.hash !== "#" + route) history.replaceState(history.state, "", "#" + route);
  const list = viewList(name);
  if (list) list.schedule();
  // The workspace, a separate bundle, loads its screens the first time its screen shows.
  window.dispatchEvent(new CustomEvent("orvane:view-shown", { detail: { view: name } }));
}

// The collection's screens fetch what they show each time they are opened: the collection
// changes as music is saved, scanned or downloaded.
function showCollection(name, item, refetch = true) {
  if (name === "artists") showArtists(refetch);
  if (name === "albums") showAlbums(refetch);
  if (name === "genres") showGenres(refetch);
  if (name === "genre") showGenrePage(item, refetch);
  if (!refetch) return;
  if (name === "artist") showArtistPage(item);
  if (name === "album") showAlbumPage(item);
}

// The lists of tracks on the screens, and the lists of artists, albums and genres.
const trackList = (name) => ({ search: lists.search, browse: lists.browse, library: lists.library, recent: lists.recent,
  computer: lists.computer, offline: lists.offline, radio: lists.radio, feeds: lists.feed, playlists: lists.playlist,
  album: lists.albumTracks }[name]);
const collectionList = (name) => ({ artists: artistsList, albums: albumsGrid, genres: genresList, artist: artistPageGrid,
  genre: genreAlbumsGrid }[name]);
const viewList = (name) => trackList(name) || (collectionList(name) ? collectionList(name)() : null);

// The collection may have changed (a catalogue save): the screen in view fetches it again.
// Without `refetch` it only follows a changed order (the preferences arrived or changed).
export function refreshCollection(refetch = true) {
  if (collectionList(ui.view) || ui.view === "album") showCollection(ui.view, parseRoute(ui.lastView).item, refetch);
}

// Links that open a screen of the collection ("#album/…") add a step to the browser's
// history, so Back comes back to where they were followed, with the focus on that link's place.
const focusByRoute = new Map();
export function followLink(event) {
  const link = event.target.closest && event.target.closest("a[href^='#']");
  if (!link || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey || event.altKey) return;
  const { name, route: target } = parseRoute(link.getAttribute("href").slice(1));
  if (!ITEM_PAGES[name] && !Object.values(ITEM_PAGES).includes(name)) return;
  event.preventDefault();
  if (target === ui.lastView) return;
  // A match of the search leaves the search behind; any other link is come back to.
  if (ui.view === "search") $("search").value = "";
  else {
    const list = VirtualList.all.find((l) => l.el.contains(link));
    focusByRoute.set(ui.lastView, list ? { list, at: list.focusedControl() } : { element: link });
  }
  history.pushState({ from: ui.lastView }, "", "#" + target);
  showView(target);
  focusView(false);
}

// Back on a page of one artist, album or genre: a step back in history when the player opened
// it, else up to its section.
export function goBack() {
  if (history.state && history.state.from) history.back();
  else location.hash = "#" + (ITEM_PAGES[ui.view] || "browse");
}

// After the address changed: the focus goes back where it was on that screen, or to the screen.
export function focusView(restore) {
  const saved = restore ? focusByRoute.get(ui.lastView) : null;
  if (saved && saved.list && saved.at && saved.list.items.length) { saved.list.restoreFocus(saved.at); return; }
  if (saved && saved.element && saved.element.isConnected && saved.element.offsetParent) { saved.element.focus(); return; }
  $("view-" + ui.view).focus({ preventScroll: true });
}

// On a phone the sections form a strip that scrolls sideways: the current one is brought into
// view, and the strip's edges show whether more sections lie beyond them.
function showCurrentSection() {
  const strip = $("navList");
  const link = strip.querySelector("a[aria-current='page']");
  if (link && strip.scrollWidth > strip.clientWidth) {
    const box = strip.getBoundingClientRect(), at = link.getBoundingClientRect();
    strip.scrollLeft += at.left - box.left - (box.width - at.width) / 2;
  }
  showStripEdges();
}
export function showStripEdges() {
  const strip = $("navList");
  const nav = strip.parentElement;
  const scrollable = strip.scrollWidth > strip.clientWidth + 1;
  nav.classList.toggle("more-before", scrollable && strip.scrollLeft > 1);
  nav.classList.toggle("more-after", scrollable && strip.scrollLeft + strip.clientWidth < strip.scrollWidth - 1);
}

export function currentListItems() {
  const list = trackList(ui.view);
  return list ? list.items : [];
}

export function onKeyDown(event) {
  if (event.key === "Escape") {
    if (!$("trackMenu").hidden) { closeTrackMenu(); return; }
    if (!$("nowView").hidden) { closeNowView(); return; }
  }
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const typing = target.closest && target.closest("input, textarea, select, [contenteditable='true']");
  if (typing && !(target.type === "range" && event.key === " ")) return;
  const onButton = target.closest && target.closest("button, a");
  const el = player.active && player.active.el;
  switch (event.key) {
    case " ":
      if (onButton) return;
      event.preventDefault();
      player.toggle();
      break;
    case "ArrowLeft":
    case "ArrowRight":
      if (!el) return;
      event.preventDefault();
      player.seek(el.currentTime + (event.key === "ArrowRight" ? 5 : -5));
      break;
    case "ArrowUp":
    case "ArrowDown": {
      if (target.closest && target.closest(".vlist")) return;
      event.preventDefault();
      const v = numberOr(state.settings.volume, 0.85) + (event.key === "ArrowUp" ? 0.05 : -0.05);
      player.muted = false;
      saveSettings({ volume: Math.round(Math.min(1, Math.max(0, v)) * 100) / 100 });
      applyVolume();
      showVolume();
      break;
    }
    case "n": case "N": player.next(false); break;
    case "p": case "P": player.previous(); break;
    case "/": event.preventDefault(); $("search").focus(); break;
    default: break;
  }
}
