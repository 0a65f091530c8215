// Genres screen: every genre with its counts; a genre opens its albums.

import { $, countOf } from "../lib/dom.js";
import { collectionLink, coverElement, genreHref, genreName, pagedView } from "./collection.js";

const TAG_GLYPH = "\uf02b";
let view = null;

function genreRow(genre) {
  const row = document.createElement("div");
  const counts = countOf(Number(genre.albumCount) || 0, "album") + " \u00b7 " + countOf(Number(genre.trackCount) || 0, "track");
  row.append(collectionLink("row-main", genreHref(genreName(genre)), coverElement("", TAG_GLYPH), genreName(genre), counts));
  return row;
}

export function wireGenres() {
  view = pagedView($("genresList"), {
    what: "genres", renderRow: genreRow,
    emptyText: "No genres yet. Music from the catalogue, this computer and your offline files shows here.",
    onTotal: (total) => { $("genresTitle").textContent = total >= 0 ? "Genres \u00b7 " + countOf(total, "genre") : "Genres"; },
  });
}

export function showGenres(refetch) {
  view.open("genres", refetch);
}
export const genresList = () => view && view.list;
