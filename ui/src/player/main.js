// Orvane Music player: wires every screen, loads the stored state and opens the first screen.

import { api } from "../lib/api.js";
import { $, GLYPH, iconButton } from "../lib/dom.js";
import { showError, showInfo } from "../lib/toasts.js";
import { VirtualList } from "../lib/virtual-list.js";
import { albumTrackRow, wireAlbumPage } from "./album-page.js";
import { wireAlbums } from "./albums.js";
import { wireArtistPage } from "./artist-page.js";
import { wireArtists } from "./artists.js";
import { renderBrowse } from "./browse.js";
import { pickFolder, restoreScan, scanFolder } from "./computer.js";
import { addFeed, openFirstFeed, renderFeedChips } from "./feeds.js";
import { wireGenrePage } from "./genre-page.js";
import { wireGenres } from "./genres.js";
import { FIRST_SCREENFUL, takeEarlyRequest } from "./early-request-names.js";
import { keepPlace, restorePlace } from "./resume.js";
import { addToLibrary, createPlaylist, playlistButtons, playlistListElement, renderPlaylists } from "./library.js";
import { lyricsBeingEdited, wireMediaSession, wireTransport } from "./now-playing.js";
import { deleteOffline, importFiles, loadOffline, setOfflineOrder, showOfflineOrder } from "./offline.js";
import { applyEqualiser, applyVolume, player, startPlayWith } from "./playback.js";
import { playAddress, renderRadio, startRecording, stopRecording } from "./radio.js";
import { onSearchInput, runSearch, searchTimer } from "./search.js";
import { buildEqualiser, showSettings, wireSettings } from "./sound.js";
import { editSection, lists, loadSections, onSectionChange, state, ui } from "./state.js";
import { listenForChanges } from "./live-state.js";
import { wireMenu } from "./track-menu.js";
import { trackRow } from "./track-row.js";
import { trackKey } from "./tracks.js";
import { currentListItems, focusView, followLink, goBack, onKeyDown, refreshCollection, showStripEdges, showView } from "./views.js";

// Every screen's list, built once the page is there.
function createLists() {
  Object.assign(lists, {
    search: new VirtualList($("searchList"), { renderRow: trackRow() }),
    browse: new VirtualList($("browseList"), { renderRow: trackRow(), emptyText: "Loading the catalogue\u2026" }),
    library: new VirtualList($("libraryList"), { renderRow: trackRow(), emptyText: "Your library is empty. Add tracks with the \u22ee button." }),
    recent: new VirtualList($("recentList"), { renderRow: trackRow(), emptyText: "Nothing played yet." }),
    computer: new VirtualList($("computerList"), { renderRow: trackRow(), emptyText: "Nothing scanned yet." }),
    offline: new VirtualList($("offlineList"), {
      renderRow: trackRow(null, (track) => [iconButton(GLYPH.trash, "Delete " + track.fileName, () => deleteOffline(track))]),
      emptyText: "Loading offline files\u2026",
    }),
    radio: new VirtualList($("radioList"), { renderRow: trackRow() }),
    feed: new VirtualList($("feedList"), { renderRow: trackRow(), emptyText: "Add a feed address above, or choose one of your feeds." }),
    playlist: new VirtualList(playlistListElement, { renderRow: trackRow(null, playlistButtons) }),
    albumTracks: new VirtualList($("albumTracks"), { renderRow: albumTrackRow(), emptyText: "Loading the album\u2026" }),
  });
  wireArtists();
  wireAlbums();
  wireGenres();
  wireArtistPage();
  wireAlbumPage();
  wireGenrePage();
}

// The engine is asked for the state before the screens are wired, so it works while the page
// does: the first tracks of the catalogue, and the whole state. The page's head usually sent
// both already.
function askForState() {
  const requests = {
    start: api("/api/state/catalog-start?count=" + FIRST_SCREENFUL, { sent: takeEarlyRequest("catalog-start") }),
    whole: api("/api/state", { sent: takeEarlyRequest("state") }),
  };
  // Each is awaited later; a failure meanwhile is not one nobody handles.
  requests.start.catch(() => {});
  requests.whole.catch(() => {});
  return requests;
}

// Draws the first tracks of the catalogue while the whole state is on its way. The list is a
// preview only: the state replaces it, and nothing is saved from it.
async function showCatalogStart(request, stateArrived) {
  try {
    const answer = await request;
    if (stateArrived() || !Array.isArray(answer.tracks) || !answer.tracks.length) return;
    lists.browse.setItems(answer.tracks);
    document.body.dataset.catalogStart = "shown";
  } catch (ignored) { /* the state read below says what went wrong */ }
}

async function loadState(requests) {
  let arrived = false;
  showCatalogStart(requests.start, () => arrived);
  try {
    const answer = await requests.whole;
    arrived = true;
    loadSections(answer);
  } catch (error) {
    arrived = true;
    showError("Could not load your music: " + error.message);
    lists.browse.setItems([], "Could not load your music: " + error.message);
    return false;
  }
  showSettings();
  refreshCollection(false);
  applyEqualiser();
  applyVolume();
  renderBrowse();
  lists.library.setItems(state.library);
  lists.recent.setItems(state.recent);
  renderPlaylists();
  renderFeedChips();
  if (ui.view === "feeds") openFirstFeed();
  renderRadio();
  restorePlace();
  showOfflineOrder();
  redrawOnChanges();
  listenForChanges();
  document.body.dataset.ready = "true";
  return true;
}

// Every section redraws what shows it when it changes, here or on another screen.
function redrawOnChanges() {
  onSectionChange("settings", () => { showSettings(); applyEqualiser(); applyVolume(); renderFeedChips(); refreshCollection(false); });
  onSectionChange("catalog", () => { renderBrowse(); renderRadio(); refreshCollection(); });
  onSectionChange("library", () => { lists.library.setItems(state.library); renderRadio(); });
  onSectionChange("recent", () => lists.recent.setItems(state.recent));
  onSectionChange("playlists", renderPlaylists);
  onSectionChange("lyrics", () => {
    const box = $("lyricsText");
    // Text being typed here is never replaced by another screen's save.
    if (player.current && document.activeElement !== box && !lyricsBeingEdited()) box.value = typeof state.lyrics[trackKey(player.current)] === "string" ? state.lyrics[trackKey(player.current)] : "";
  });
}

export function start() {
  const requests = askForState();
  createLists();
  buildEqualiser();
  wireTransport();
  keepPlace();
  startPlayWith(currentListItems);
  wireSettings();
  wireMenu();
  wireMediaSession();
  $("search").addEventListener("input", onSearchInput);
  $("searchForm").addEventListener("submit", (event) => { event.preventDefault(); clearTimeout(searchTimer); const q = $("search").value.trim(); if (q) runSearch(q); });
  $("newPlaylistForm").addEventListener("submit", (event) => {
    event.preventDefault();
    const name = $("newPlaylistName").value.trim();
    if (!name) return;
    createPlaylist(name, []).then((created) => { if (created) $("newPlaylistName").value = ""; });
  });
  $("libraryPlayAll").addEventListener("click", () => { if (state.library.length) player.playFrom(state.library, 0); else showInfo("Your library is empty."); });
  $("recentClear").addEventListener("click", () => { editSection("recent", (recent) => (recent.length ? [] : undefined)).catch(() => {}); });
  $("scanForm").addEventListener("submit", (event) => { event.preventDefault(); scanFolder(); });
  $("pickFolderBtn").addEventListener("click", pickFolder);
  $("scanAddAll").addEventListener("click", () => addToLibrary(ui.scanned));
  $("importInput").addEventListener("change", (event) => importFiles(event.target.files));
  $("offlineRefresh").addEventListener("click", () => loadOffline(false));
  $("offlineOrder").addEventListener("change", (event) => setOfflineOrder(event.target.value));
  $("radioForm").addEventListener("submit", playAddress);
  $("recordBtn").addEventListener("click", () => (ui.recording ? stopRecording() : startRecording()));
  $("feedForm").addEventListener("submit", addFeed);
  document.addEventListener("keydown", onKeyDown);
  window.addEventListener("hashchange", () => { showView(location.hash.slice(1)); focusView(true); });
  $("main").addEventListener("click", followLink);
  document.querySelectorAll(".back-btn").forEach((button) => button.addEventListener("click", goBack));
  $("navList").addEventListener("scroll", showStripEdges, { passive: true });
  window.addEventListener("resize", showStripEdges);
  document.querySelectorAll("#navList a").forEach((a) => a.addEventListener("click", (event) => {
    event.preventDefault();
    if ($("search").value) { $("search").value = ""; }
    showView(a.dataset.view);
    $("main").focus({ preventScroll: true });
  }));
  showView(location.hash.slice(1) || "browse");
  restoreScan();
  lists.feed.setItems([], "Add a feed address above, or choose one of your feeds.");
  loadState(requests);
}

// A small door for later screens (the workspace) to add themselves to the navigation.
window.OrvanePlayer = {
  workspaceHost: () => $("workspaceHost"),
  showView,
  play: (track) => player.playFrom([track], 0),
  showError,
  showInfo,
  api,
};
start();
