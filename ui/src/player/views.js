// Switching between screens, and the player's keyboard shortcuts.

import { $, numberOr } from "../lib/dom.js";
import { feeds, openFirstFeed } from "./feeds.js";
import { closeNowView, showVolume } from "./now-playing.js";
import { loadOffline } from "./offline.js";
import { applyVolume, player, volume } from "./playback.js";
import { pollRecording, renderRadio } from "./radio.js";
import { lists, saveSettings, state, ui } from "./state.js";
import { closeTrackMenu } from "./track-menu.js";

const VIEWS = ["search", "browse", "library", "playlists", "recent", "computer", "offline", "radio", "feeds", "sound", "workspace"];
export function showView(requested, fromSearch) {
  // The section links point at their sections ("#view-radio"); addresses name them ("#radio").
  let name = String(requested || "").replace(/^view-/, "");
  if (!VIEWS.includes(name)) name = "browse";
  if (name !== "search") ui.lastView = name;
  ui.view = name;
  for (const view of VIEWS) $("view-" + view).hidden = view !== name;
  document.querySelectorAll("#navList a").forEach((a) => {
    if (a.dataset.view === name) a.setAttribute("aria-current", "page"); else a.removeAttribute("aria-current");
  });
  showCurrentSection();
  if (name === "offline") loadOffline(true);
  if (name === "feeds") openFirstFeed();
  if (name === "radio") { renderRadio(); pollRecording(); }
  if (name !== "search" && !fromSearch && location.hash !== "#" + name) history.replaceState(null, "", "#" + name);
  const list = { search: lists.search, browse: lists.browse, library: lists.library, recent: lists.recent, computer: lists.computer,
    offline: lists.offline, radio: lists.radio, feeds: lists.feed, playlists: lists.playlist }[name];
  if (list) list.schedule();
}

// On a phone the sections form a strip that scrolls sideways: the current one is brought into
// view, and the strip's edges show whether more sections lie beyond them.
function showCurrentSection() {
  const strip = $("navList");
  const link = strip.querySelector("a[aria-current='page']");
  if (link && strip.scrollWidth > strip.clientWidth) {
    const box = strip.getBoundingClientRect(), at = link.getBoundingClientRect();
    strip.scrollLeft += at.left - box.left - (box.width - at.width) / 2;
  }
  showStripEdges();
}
export function showStripEdges() {
  const strip = $("navList");
  const nav = strip.parentElement;
  const scrollable = strip.scrollWidth > strip.clientWidth + 1;
  nav.classList.toggle("more-before", scrollable && strip.scrollLeft > 1);
  nav.classList.toggle("more-after", scrollable && strip.scrollLeft + strip.clientWidth < strip.scrollWidth - 1);
}

export function currentListItems() {
  const list = { search: lists.search, browse: lists.browse, library: lists.library, recent: lists.recent, computer: lists.computer,
    offline: lists.offline, radio: lists.radio, feeds: lists.feed, playlists: lists.playlist }[ui.view];
  return list ? list.items : [];
}

export function onKeyDown(event) {
  if (event.key === "Escape") {
    if (!$("trackMenu").hidden) { closeTrackMenu(); return; }
    if (!$("nowView").hidden) { closeNowView(); return; }
  }
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const typing = target.closest && target.closest("input, textarea, select, [contenteditable='true']");
  if (typing && !(target.type === "range" && event.key === " ")) return;
  const onButton = target.closest && target.closest("button, a");
  const el = player.active && player.active.el;
  switch (event.key) {
    case " ":
      if (onButton) return;
      event.preventDefault();
      player.toggle();
      break;
    case "ArrowLeft":
    case "ArrowRight":
      if (!el) return;
      event.preventDefault();
      player.seek(el.currentTime + (event.key === "ArrowRight" ? 5 : -5));
      break;
    case "ArrowUp":
    case "ArrowDown": {
      if (target.closest && target.closest(".vlist")) return;
      event.preventDefault();
      const v = numberOr(state.settings.volume, 0.85) + (event.key === "ArrowUp" ? 0.05 : -0.05);
      player.muted = false;
      saveSettings({ volume: Math.round(Math.min(1, Math.max(0, v)) * 100) / 100 });
      applyVolume();
      showVolume();
      break;
    }
    case "n": case "N": player.next(false); break;
    case "p": case "P": player.previous(); break;
    case "/": event.preventDefault(); $("search").focus(); break;
    default: break;
  }
}
