// Artist page: one artist's albums as a grid of covers.

import { api } from "../lib/api.js";
import { $, countOf } from "../lib/dom.js";
import { showError } from "../lib/toasts.js";
import { VirtualGrid } from "../lib/virtual-grid.js";
import { COLLECTION, albumTile, albumTracks, artistName, playTracks } from "./collection.js";

const page = { id: "", artist: null, albums: [], loading: null };
// Albums fetched at once when all of an artist's tracks are played.
const FETCHES_AT_ONCE = 4;
let grid = null;

function showArtist(albums) {
  const artist = page.artist;
  page.albums = albums;
  for (const id of ["artistPlay", "artistShuffle"]) $(id).disabled = !albums.length;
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

// Every track of the artist: album after album, in the page's order.
async function playArtist(shuffled) {
  const albums = page.albums.slice();
  const tracks = [];
  try {
    for (let i = 0; i < albums.length; i += FETCHES_AT_ONCE) {
      const answers = await Promise.all(albums.slice(i, i + FETCHES_AT_ONCE).map((album) => albumTracks(album.id)));
      answers.forEach((answer) => tracks.push(...answer.tracks));
    }
  } catch (error) {
    showError("Could not play the artist: " + error.message);
    return;
  }
  if (tracks.length) playTracks(tracks, shuffled);
}

export function wireArtistPage() {
  grid = new VirtualGrid($("artistAlbums"), { renderRow: albumTile, emptyText: "Loading the artist\u2026" });
  $("artistPlay").addEventListener("click", () => playArtist(false));
  $("artistShuffle").addEventListener("click", () => playArtist(true));
}
export const artistPageGrid = () => grid;
