// Artists screen: every artist of the collection with their counts, in a chosen order.

import { $, countOf } from "../lib/dom.js";
import { artistHref, artistName, coverElement, pagedView } from "./collection.js";
import { saveSettings, state } from "./state.js";

const ARTIST_ORDERS = ["name", "albums", "tracks"];
const USER_GLYPH = "\uf007";
let view = null;

const artistOrder = () => (ARTIST_ORDERS.includes(state.settings.artistOrder) ? state.settings.artistOrder : "name");

function artistRow(artist) {
  const row = document.createElement("div");
  const open = document.createElement("a");
  open.className = "row-main";
  open.href = artistHref(artist.id);
  const meta = document.createElement("span");
  meta.className = "meta";
  const name = document.createElement("b");
  name.className = "title";
  name.textContent = artistName(artist);
  const counts = document.createElement("span");
  counts.textContent = countOf(Number(artist.albumCount) || 0, "album") + " \u00b7 " + countOf(Number(artist.trackCount) || 0, "track");
  meta.append(name, counts);
  open.append(coverElement(artist.cover, USER_GLYPH, "round"), meta);
  row.append(open);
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

export function showArtists() {
  $("artistsSort").value = artistOrder();
  view.open("artists?sort=" + artistOrder());
}
export const artistsList = () => view && view.list;
