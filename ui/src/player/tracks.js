// Track helpers shared by every list: names, artwork, and the standard track row.

import { withToken } from "../lib/session.js";
import { GLYPH, formatTime, iconButton, numberOr } from "../lib/dom.js";
import { player } from "./playback.js";
import { openTrackMenu } from "./track-menu.js";

export const trackKey = (t) => String((t && (t.id || t.url || t.localUrl)) || "");
export const trackTitle = (t) => String(t.title || t.name || t.fileName || t.id || "Untitled");
export const trackArtist = (t) => String(t.artist || (t.source === "device" ? "Local Artist" : "Unknown artist"));
export const isWebUrl = (url) => typeof url === "string" && /^https?:\/\//i.test(url.trim());
export const isLive = (t) => t.live === true || String(t.category || "").toLowerCase() === "radio";
export const playableUrl = (t) => String(t.localUrl || t.url || "").trim();

export function artworkUrl(t) {
  const art = typeof t.artwork === "string" ? t.artwork.trim() : "";
  if (!art) return "";
  if (art.startsWith("/") && !art.startsWith("//")) return withToken(art);
  if (isWebUrl(art)) return withToken("/api/media/icon?url=" + encodeURIComponent(art));
  if (/^data:image\//i.test(art)) return art;
  return "";
}

// The track's picture, or a glyph (`glyph`, else the one of its kind) when it has none or it
// does not load.
export function artElement(t, extraClass, glyph) {
  const box = document.createElement("span");
  box.className = "art" + (extraClass ? " " + extraClass : "");
  box.setAttribute("aria-hidden", "true");
  const src = t ? artworkUrl(t) : "";
  const showGlyph = () => {
    box.textContent = "";
    const icon = document.createElement("span");
    icon.className = "fa";
    icon.textContent = glyph || (t && isLive(t) ? GLYPH.radio : GLYPH.music);
    box.append(icon);
  };
  if (!src) { showGlyph(); return box; }
  const img = document.createElement("img");
  img.alt = "";
  img.loading = "lazy";
  img.decoding = "async";
  img.addEventListener("error", showGlyph);
  img.src = src;
  box.append(img);
  return box;
}

// The standard track row: the main button plays, the side buttons act on the track.
export function trackRow(queueOf, extraButtons) {
  return (track, index, list) => {
    const row = document.createElement("div");
    if (player.current && trackKey(player.current) === trackKey(track)) row.classList.add("current");
    const main = document.createElement("button");
    main.type = "button";
    main.className = "row-main";
    main.title = "Play " + trackTitle(track);
    const meta = document.createElement("span");
    meta.className = "meta";
    const title = document.createElement("b");
    title.className = "title";
    title.textContent = trackTitle(track);
    const sub = document.createElement("span");
    sub.textContent = trackArtist(track) + (track.album ? " \u00b7 " + track.album : "");
    meta.append(title, sub);
    main.append(artElement(track), meta);
    main.addEventListener("click", () => player.playFrom(queueOf ? queueOf() : list.items, index));
    row.append(main);
    const tagText = track.genre || track.category || (track.source === "device" ? track.ext : "");
    if (tagText) {
      const tag = document.createElement("span");
      tag.className = "tag";
      tag.textContent = String(tagText);
      row.append(tag);
    }
    // Scanned and offline files tell `durationSeconds`; the collection's tracks `duration`.
    const seconds = numberOr(track.durationSeconds, numberOr(track.duration, 0));
    if (seconds > 0) {
      const length = document.createElement("span");
      length.className = "duration";
      length.textContent = formatTime(seconds);
      row.append(length);
    }
    if (extraButtons) extraButtons(track, index, row).forEach((b) => row.append(b));
    row.append(iconButton(GLYPH.more, "More actions for " + trackTitle(track), (button) => openTrackMenu(track, button)));
    return row;
  };
}
