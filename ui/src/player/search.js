// Search screen: asks the engine as the user types, a moment after the last key.

import { $, countOf } from "../lib/dom.js";
import { api } from "../lib/api.js";
import { showError } from "../lib/toasts.js";
import { COLLECTION, albumHref, albumTitle, artistHref, artistName } from "./collection.js";
import { lists, ui } from "./state.js";
import { showView } from "./views.js";

const SEARCH_DELAY_MS = 250;

export let searchTimer = 0;
let searchController = null;
export function onSearchInput() {
  const query = $("search").value.trim();
  clearTimeout(searchTimer);
  if (!query) {
    if (searchController) searchController.abort();
    showMatchGroups([]);
    if (ui.view === "search") showView(ui.lastView || "browse");
    return;
  }
  if (ui.view !== "search") showView("search", true);
  $("searchInfo").textContent = "Searching\u2026";
  searchTimer = setTimeout(() => runSearch(query), SEARCH_DELAY_MS);
}
export async function runSearch(query) {
  if (searchController) searchController.abort();
  const controller = new AbortController();
  searchController = controller;
  try {
    showCollectionMatches(query, controller.signal);
    const data = await api("/api/music/search?q=" + encodeURIComponent(query) + "&limit=100", { signal: controller.signal });
    if (controller !== searchController) return;
    const tracks = Array.isArray(data.tracks) ? data.tracks : [];
    $("searchInfo").textContent = tracks.length === 100 ? "100+ tracks match \u201c" + query + "\u201d"
      : tracks.length ? countOf(tracks.length, "track") + (tracks.length === 1 ? " matches" : " match") + " \u201c" + query + "\u201d" : "";
    lists.search.setItems(tracks, "No tracks match \u201c" + query + "\u201d.");
  } catch (error) {
    if (error.name === "AbortError" || controller !== searchController) return;
    $("searchInfo").textContent = "";
    lists.search.setItems([], "Search failed: " + error.message);
    showError("Search failed: " + error.message);
  }
}

// Artists and albums of the collection whose names match, as links above the tracks. An
// engine without the collection shows the tracks alone.
const MATCHES_SHOWN = 8;
async function showCollectionMatches(query, signal) {
  let answer;
  try {
    answer = await api(COLLECTION + "search?q=" + encodeURIComponent(query) + "&size=" + MATCHES_SHOWN, { signal });
  } catch (ignored) {
    if (!signal.aborted) showMatchGroups([]);
    return;
  }
  if (signal.aborted) return;
  const list = (items) => (Array.isArray(items) ? items : []);
  showMatchGroups([
    ["Artists", list(answer.artists).map((artist) => [artistName(artist), artistHref(artist.id)])],
    ["Albums", list(answer.albums).map((album) => [albumTitle(album) + " \u00b7 " + String(album.artist || ""), albumHref(album.id)])],
  ].filter(([, links]) => links.length));
}
function showMatchGroups(groups) {
  const host = $("searchGroups");
  host.textContent = "";
  host.hidden = !groups.length;
  for (const [label, links] of groups) {
    const ul = document.createElement("ul");
    ul.className = "chips";
    ul.setAttribute("aria-label", "Matching " + label.toLowerCase());
    const heading = document.createElement("li");
    heading.className = "muted small";
    heading.textContent = label;
    ul.append(heading);
    for (const [text, href] of links) {
      const li = document.createElement("li");
      const a = document.createElement("a");
      a.className = "chip";
      a.href = href;
      a.textContent = text;
      li.append(a);
      ul.append(li);
    }
    host.append(ul);
  }
}
