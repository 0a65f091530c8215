// Search screen: asks the engine as the user types, a moment after the last key.

import { $, countOf } from "../lib/dom.js";
import { api } from "../lib/api.js";
import { showError } from "../lib/toasts.js";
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
