// Albums screen: the collection's albums as a grid of covers, in a chosen order.

import { $, countOf } from "../lib/dom.js";
import { albumTile, pagedView } from "./collection.js";
import { saveSettings, state } from "./state.js";

export const ALBUM_ORDERS = ["name", "artist", "year", "added", "played", "random"];
let view = null;
// The random order stays the same while the screen is used, so pages fit together; the
// button beside the order deals a new one.
let randomSeed = Math.floor(Math.random() * 1e9);

export const albumOrder = () => (ALBUM_ORDERS.includes(state.settings.albumOrder) ? state.settings.albumOrder : "name");
export const albumsQuery = (order) => "sort=" + order + (order === "random" ? "&seed=" + randomSeed : "");
export function newRandomOrder() {
  randomSeed = Math.floor(Math.random() * 1e9);
}

export function wireAlbums() {
  view = pagedView($("albumsGrid"), {
    what: "albums", grid: true, renderRow: albumTile,
    emptyText: "No albums yet. Music from the catalogue, this computer and your offline files shows here.",
    onTotal: (total) => { $("albumsTitle").textContent = total >= 0 ? "Albums \u00b7 " + countOf(total, "album") : "Albums"; },
  });
  $("albumsSort").addEventListener("change", (event) => {
    if (!ALBUM_ORDERS.includes(event.target.value)) return;
    saveSettings({ albumOrder: event.target.value });
    showAlbums();
  });
  $("albumsReshuffle").addEventListener("click", () => { newRandomOrder(); showAlbums(); });
}

export function showAlbums(refetch) {
  const order = albumOrder();
  $("albumsSort").value = order;
  $("albumsReshuffle").hidden = order !== "random";
  view.open("albums?" + albumsQuery(order), refetch);
}
export const albumsGrid = () => view && view.list;
