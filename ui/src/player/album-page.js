// Album page: the cover, the tracks in disc and track order, and playing or keeping them.

import { $, GLYPH } from "../lib/dom.js";
import { showError, showInfo } from "../lib/toasts.js";
import { albumArtist, albumFacts, albumTitle, albumTracks, artistHref, coverElement, playTracks } from "./collection.js";
import { addToLibrary, addTracksToPlaylist, createPlaylist, freePlaylistName, playlistNamed } from "./library.js";
import { lists, state } from "./state.js";
import { openMenu } from "./track-menu.js";
import { trackRow } from "./track-row.js";
import { trackArtist } from "./tracks.js";

const page = { id: "", album: null, tracks: [], severalDiscs: false, loading: null };

// The standard track row with the track's number in front ("2-05" on albums of several discs).
export function albumTrackRow() {
  const base = trackRow(() => page.tracks);
  return (track, index, list) => {
    const row = base(track, index, list);
    const number = document.createElement("span");
    number.className = "track-no";
    const no = Number(track.trackNumber) > 0 ? String(track.trackNumber) : "";
    number.textContent = no ? (page.severalDiscs ? (Number(track.disc) || 1) + "-" + no.padStart(2, "0") : no) : "\u2013";
    number.setAttribute("aria-hidden", "true");
    row.querySelector(".row-main").prepend(number);
    // The album is this page's own: only the artist is told (they differ on a compilation).
    row.querySelector(".meta span").textContent = trackArtist(track);
    return row;
  };
}

function showAlbum() {
  const album = page.album || {};
  $("albumTitle").textContent = page.album ? albumTitle(album) : "Album";
  const artist = $("albumArtist");
  artist.textContent = page.album ? albumArtist(album) : "";
  artist.href = album.artistId ? artistHref(album.artistId) : "#artists";
  artist.hidden = !page.album;
  $("albumFacts").textContent = page.album ? albumFacts(album, true) : "";
  $("albumCover").replaceWith(Object.assign(coverElement(album.cover, GLYPH.music, "hero"), { id: "albumCover" }));
  for (const id of ["albumPlay", "albumShuffle", "albumAdd"]) $(id).disabled = !page.tracks.length;
}

// Opens the album with this id (the address "#album/<id>"); the same album is fetched again,
// since its tracks may have changed.
export async function showAlbumPage(id) {
  if (id !== page.id) {
    page.id = id;
    page.album = null;
    page.tracks = [];
    showAlbum();
    lists.albumTracks.setItems([], "Loading the album\u2026");
  }
  const loading = albumTracks(id);
  page.loading = loading;
  try {
    const { album, tracks } = await loading;
    if (page.loading !== loading) return;
    page.album = album;
    page.tracks = tracks;
    page.severalDiscs = tracks.some((t) => Number(t.disc) > 1);
    showAlbum();
    lists.albumTracks.setItems(tracks, "This album has no tracks any more.");
  } catch (error) {
    if (page.loading !== loading) return;
    page.album = null;
    page.tracks = [];
    showAlbum();
    const sentence = error.status === 404 ? "This album is not in the collection any more." : "Could not load the album: " + error.message;
    $("albumTitle").textContent = "Album not found";
    lists.albumTracks.setItems([], sentence);
    if (error.status !== 404) showError(sentence);
  }
}

// "Add to playlist" offers every playlist, a new one named after the album, and the library.
function openAddMenu(anchor) {
  const tracks = page.tracks.slice();
  const title = albumTitle(page.album);
  openMenu(anchor, (add, separator) => {
    state.playlists.forEach((playlist) => add(GLYPH.list, "Add to \u201c" + playlist.name + "\u201d", () => addTracksToPlaylist(playlist, tracks)));
    add(GLYPH.plus, "New playlist with this album", () => createPlaylist(playlistNamed(title) ? freePlaylistName() : title, tracks));
    separator();
    add(GLYPH.heart, "Add to library", () => addToLibrary(tracks));
  });
}

export function wireAlbumPage() {
  $("albumPlay").addEventListener("click", () => playTracks(page.tracks, false));
  $("albumShuffle").addEventListener("click", () => playTracks(page.tracks, true));
  $("albumAdd").addEventListener("click", (event) => {
    if (page.tracks.length) openAddMenu(event.currentTarget);
    else showInfo("This album has no tracks to add.");
  });
}
