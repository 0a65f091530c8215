// Artist page: one artist's albums as a grid of covers.

import { api } from "../lib/api.js";
import { $, countOf } from "../lib/dom.js";
import { showError } from "../lib/toasts.js";
import { VirtualGrid } from "../lib/virtual-grid.js";
import { COLLECTION, albumTile, artistName } from "./collection.js";

const page = { id: "", artist: null, loading: null };
let grid = null;

function showArtist(albums) {
  const artist = page.artist;
  $("artistTitle").textContent = artist ? artistName(artist) : "Artist";
  $("artistFacts").textContent = artist
    ? countOf(Number(artist.albumCount) || albums.length, "album") + " \u00b7 " + countOf(Number(artist.trackCount) || 0, "track") : "";
}

// Opens the artist with this id (the address "#artist/<id>").
export async function showArtistPage(id) {
  if (id !== page.id) {
    page.id = id;
    page.artist = null;
    showArtist([]);
    grid.el.scrollTop = 0;
    grid.setItems([], "Loading the artist\u2026");
  }
  const loading = api(COLLECTION + "artists/" + encodeURIComponent(id));
  page.loading = loading;
  try {
    const answer = await loading;
    if (page.loading !== loading) return;
    const albums = Array.isArray(answer.albums) ? answer.albums : [];
    page.artist = answer.artist || {};
    showArtist(albums);
    grid.setItems(albums, "No albums of this artist are in the collection any more.");
  } catch (error) {
    if (page.loading !== loading) return;
    page.artist = null;
    showArtist([]);
    const sentence = error.status === 404 ? "This artist is not in the collection any more." : "Could not load the artist: " + error.message;
    $("artistTitle").textContent = "Artist not found";
    grid.setItems([], sentence);
    if (error.status !== 404) showError(sentence);
  }
}

export function wireArtistPage() {
  grid = new VirtualGrid($("artistAlbums"), { renderRow: albumTile, emptyText: "Loading the artist\u2026" });
}
export const artistPageGrid = () => grid;
export const artistPageTitle = () => (page.artist ? artistName(page.artist) : "");
