// Artists screen: every artist of the collection with their counts, in a chosen order.

import { $, countOf } from "../lib/dom.js";
import { artistHref, artistName, collectionLink, coverElement, pagedView } from "./collection.js";
import { saveSettings, state } from "./state.js";

const ARTIST_ORDERS = ["name", "albums", "tracks"];
const USER_GLYPH = "\uf007";
let view = null;

const artistOrder = () => (ARTIST_ORDERS.includes(state.settings.artistOrder) ? state.settings.artistOrder : "name");

function artistRow(artist) {
  const row = document.createElement("div");
  const counts = countOf(Number(artist.albumCount) || 0, "album") + " \u00b7 " + countOf(Number(artist.trackCount) || 0, "track");
  row.append(collectionLink("row-main", artistHref(artist.id), coverElement(artist.cover, USER_GLYPH, "round"), artistName(artist), counts));
  return row;
}

export function wireArtists() {
  view = pagedView($("artistsList"), {
    what: "artists", renderRow: artistRow,
    emptyText: "No artists yet. Music from the catalogue, this computer and your offline files shows here.",
    onTotal: (total) => { $("artistsTitle").textContent = total >= 0 ? "Artists \u00b7 " + countOf(total, "artist") : "Artists"; },
  });
  $("artistsSort").addEventListener("change", (event) => {
    if (!ARTIST_ORDERS.includes(event.target.value)) return;
    saveSettings({ artistOrder: event.target.value });
    showArtists();
  });
}

export function showArtists(refetch) {
  $("artistsSort").value = artistOrder();
  view.open("artists?sort=" + artistOrder(), refetch);
}
export const artistsList = () => view && view.list;
