// Small page helpers every screen uses: element lookup, glyphs of the icon font, buttons
// and number formats.

export const $ = (id) => document.getElementById(id);

export const GLYPH = {
  play: "\uf04b", pause: "\uf04c", music: "\uf001", more: "\uf142", up: "\uf062", down: "\uf063", remove: "\uf00d",
  trash: "\uf1f8", heart: "\uf004", plus: "\uf067", list: "\uf03a", download: "\uf019", volume: "\uf028",
  mute: "\uf026", radio: "\uf130", rss: "\uf09e", next: "\uf051", text: "\uf036", edit: "\uf040", save: "\uf0c7",
  user: "\uf007", lock: "\uf023", signOut: "\uf08b", bell: "\uf0f3", refresh: "\uf021",
};

export const numberOr = (value, fallback) => (typeof value === "number" && isFinite(value) ? value : fallback);

export function formatTime(seconds) {
  if (!isFinite(seconds) || seconds < 0) return "0:00";
  const s = Math.floor(seconds);
  const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
  return (h ? h + ":" + String(m).padStart(2, "0") : m) + ":" + String(sec).padStart(2, "0");
}
// "1 track", "20,000 tracks": a count, its thousands grouped as the interface's English has
// them, with the word in the form it takes. (The browser's number formatting would load its
// locale data on the first screen, which costs a slow phone a quarter of a second.)
export function countOf(n, one, many) {
  const [whole, fraction] = String(Number(n)).split(".");
  const grouped = whole.replace(/\B(?=(\d{3})+$)/g, ",") + (fraction ? "." + fraction : "");
  return grouped + " " + (n === 1 ? one : many || one + "s");
}
export function formatBytes(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return n + " B";
  if (n < 1048576) return (n / 1024).toFixed(1) + " KB";
  if (n < 1073741824) return (n / 1048576).toFixed(1) + " MB";
  return (n / 1073741824).toFixed(2) + " GB";
}
// A glyph of the icon font, hidden from screen readers (the control around it is named).
export function glyphElement(glyph) {
  const g = document.createElement("span");
  g.className = "fa";
  g.setAttribute("aria-hidden", "true");
  g.textContent = glyph;
  return g;
}
export function iconButton(glyph, label, onClick, extraClass) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "icon-btn mini" + (extraClass ? " " + extraClass : "");
  b.setAttribute("aria-label", label);
  b.title = label;
  const g = glyphElement(glyph);
  b.append(g);
  b.addEventListener("click", (event) => { event.stopPropagation(); onClick(b, event); });
  return b;
}
export function textButton(glyph, label, onClick, extraClass) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "btn" + (extraClass ? " " + extraClass : "");
  const g = glyphElement(glyph);
  b.append(g, document.createTextNode(" " + label));
  b.addEventListener("click", onClick);
  return b;
}
