// Genre page: the albums of one genre as a grid of covers, in the order chosen for albums.

import { $, countOf } from "../lib/dom.js";
import { ALBUM_ORDERS, albumOrder, albumsQuery, newRandomOrder } from "./albums.js";
import { albumTile, pagedView } from "./collection.js";
import { saveSettings } from "./state.js";

let view = null;
let genre = "";

export function wireGenrePage() {
  view = pagedView($("genreAlbums"), {
    what: "albums", grid: true, renderRow: albumTile,
    emptyText: "No albums of this genre are in the collection any more.",
    onTotal: (total) => { $("genreFacts").textContent = total >= 0 ? countOf(total, "album") : ""; },
  });
  $("genreSort").addEventListener("change", (event) => {
    if (!ALBUM_ORDERS.includes(event.target.value)) return;
    saveSettings({ albumOrder: event.target.value });
    showGenrePage(genre);
  });
  $("genreReshuffle").addEventListener("click", () => { newRandomOrder(); showGenrePage(genre); });
}

// Opens the albums of this genre (the address "#genre/<name>").
export function showGenrePage(name, refetch) {
  genre = name;
  const order = albumOrder();
  $("genreTitle").textContent = name;
  $("genreSort").value = order;
  $("genreReshuffle").hidden = order !== "random";
  view.open("albums?" + albumsQuery(order) + "&genre=" + encodeURIComponent(name), refetch);
}
export const genreAlbumsGrid = () => view && view.list;
