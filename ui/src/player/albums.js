// Albums screen: the collection's albums as a grid of covers, in a chosen order, within a
// chosen range of years.

import { api } from "../lib/api.js";
import { $, countOf } from "../lib/dom.js";
import { COLLECTION, albumTile, pagedView } from "./collection.js";
import { saveSettings, state } from "./state.js";

export const ALBUM_ORDERS = ["name", "artist", "year", "added", "played", "random"];
let view = null;
// The random order stays the same while the screen is used, so pages fit together; the
// button beside the order deals a new one.
let randomSeed = Math.floor(Math.random() * 1e9);
// The chosen years (0: no bound), kept while the page is open.
const yearRange = { from: 0, to: 0 };

export const albumOrder = () => (ALBUM_ORDERS.includes(state.settings.albumOrder) ? state.settings.albumOrder : "name");
export const albumsQuery = (order) => "sort=" + order + (order === "random" ? "&seed=" + randomSeed : "");
export function newRandomOrder() {
  randomSeed = Math.floor(Math.random() * 1e9);
}
const yearsQuery = () => (yearRange.from ? "&fromYear=" + yearRange.from : "") + (yearRange.to ? "&toYear=" + yearRange.to : "");

function yearOption(value, text) {
  const option = document.createElement("option");
  option.value = value ? String(value) : "";
  option.textContent = text;
  return option;
}

// Fills both year lists with the years the collection knows, oldest first; a chosen year
// stays chosen even when no album has it any more.
function fillYears(years) {
  for (const [id, bound, word] of [["albumsFromYear", "from", "From"], ["albumsToYear", "to", "To"]]) {
    const chosen = yearRange[bound];
    const listed = chosen && !years.includes(chosen) ? [...years, chosen].sort((a, b) => a - b) : years;
    $(id).replaceChildren(yearOption(0, word + " any year"), ...listed.map((year) => yearOption(year, word + " " + year)));
    $(id).value = chosen ? String(chosen) : "";
  }
}

async function loadYears() {
  try {
    const answer = await api(COLLECTION + "years?size=500");
    const items = Array.isArray(answer.items) ? answer.items : [];
    fillYears(items.map((item) => Number(item.year)).filter((year) => Number.isInteger(year) && year > 0).sort((a, b) => a - b));
  } catch (error) {
    // The lists keep what they offered; the albums themselves say when the engine cannot be reached.
  }
}

// A first year after the last one moves the other bound with it, so the range is never empty by mistake.
function chooseYear(bound, value) {
  const year = Number(value) || 0;
  yearRange[bound] = year;
  const other = bound === "from" ? "to" : "from";
  if (year && yearRange[other] && (bound === "from" ? year > yearRange.to : year < yearRange.from)) {
    yearRange[other] = year;
    $(other === "from" ? "albumsFromYear" : "albumsToYear").value = String(year);
  }
  showAlbums();
}

function emptyText() {
  if (!yearRange.from && !yearRange.to) return "No albums yet. Music from the catalogue, this computer and your offline files shows here.";
  const range = yearRange.from && yearRange.to ? (yearRange.from === yearRange.to ? "from " + yearRange.from : "from " + yearRange.from + " to " + yearRange.to)
    : yearRange.from ? "from " + yearRange.from + " or later" : "from " + yearRange.to + " or earlier";
  return "No albums " + range + ". Choose other years to see more.";
}

export function wireAlbums() {
  view = pagedView($("albumsGrid"), {
    what: "albums", grid: true, renderRow: albumTile,
    emptyText: emptyText(),
    onTotal: (total) => { $("albumsTitle").textContent = total >= 0 ? "Albums \u00b7 " + countOf(total, "album") : "Albums"; },
  });
  $("albumsSort").addEventListener("change", (event) => {
    if (!ALBUM_ORDERS.includes(event.target.value)) return;
    saveSettings({ albumOrder: event.target.value });
    showAlbums();
  });
  $("albumsReshuffle").addEventListener("click", () => { newRandomOrder(); showAlbums(); });
  $("albumsFromYear").addEventListener("change", (event) => chooseYear("from", event.target.value));
  $("albumsToYear").addEventListener("change", (event) => chooseYear("to", event.target.value));
}

export function showAlbums(refetch) {
  const order = albumOrder();
  $("albumsSort").value = order;
  $("albumsReshuffle").hidden = order !== "random";
  view.emptyText = emptyText();
  view.open("albums?" + albumsQuery(order) + yearsQuery(), refetch);
  loadYears();
}
export const albumsGrid = () => view && view.list;
