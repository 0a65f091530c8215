// Genres screen: every genre with its counts; a genre opens its albums.

import { $, countOf } from "../lib/dom.js";
import { genreHref, genreName, pagedView } from "./collection.js";

const TAG_GLYPH = "\uf02b";
let view = null;

function genreRow(genre) {
  const row = document.createElement("div");
  const open = document.createElement("a");
  open.className = "row-main";
  open.href = genreHref(genreName(genre));
  const badge = document.createElement("span");
  badge.className = "art";
  badge.setAttribute("aria-hidden", "true");
  const glyph = document.createElement("span");
  glyph.className = "fa";
  glyph.textContent = TAG_GLYPH;
  badge.append(glyph);
  const meta = document.createElement("span");
  meta.className = "meta";
  const name = document.createElement("b");
  name.className = "title";
  name.textContent = genreName(genre);
  const counts = document.createElement("span");
  counts.textContent = countOf(Number(genre.albumCount) || 0, "album") + " \u00b7 " + countOf(Number(genre.trackCount) || 0, "track");
  meta.append(name, counts);
  open.append(badge, meta);
  row.append(open);
  return row;
}

export function wireGenres() {
  view = pagedView($("genresList"), {
    what: "genres", renderRow: genreRow,
    emptyText: "No genres yet. Music from the catalogue, this computer and your offline files shows here.",
    onTotal: (total) => { $("genresTitle").textContent = total >= 0 ? "Genres \u00b7 " + countOf(total, "genre") : "Genres"; },
  });
}

export function showGenres() {
  view.open("genres");
}
export const genresList = () => view && view.list;
