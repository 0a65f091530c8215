// Track helpers shared by every list: names, addresses and artwork.

import { withToken } from "../lib/session.js";
import { GLYPH } from "../lib/dom.js";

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
