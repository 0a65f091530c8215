// Where listening left off: the track, the queue around it and the time, kept with the
// preferences so that a reload or an engine restart comes back to the same place, paused.

import { $, formatTime, numberOr } from "../lib/dom.js";
import { showNowPlaying } from "./now-playing.js";
import { playbackEvents, player } from "./playback.js";
import { flushSettings, saveSettings, state } from "./state.js";

// A catalogue can be played as one long queue: only the part around the current track is kept.
const KEPT_BEFORE = 50;
const KEPT_AFTER = 200;
const SAVE_EVERY_MS = 10000;
let lastSaved = 0;

// Saves the place now (track change, pause, leaving the page).
function rememberPlaceNow() {
  if (!player.current) return;
  const ordered = player.order.map((i) => player.queue[i]).filter((t) => t && typeof t === "object");
  const at = ordered.indexOf(player.current);
  const position = at >= 0 ? at : 0;
  const from = Math.max(0, position - KEPT_BEFORE);
  const queue = at >= 0 ? ordered.slice(from, position + KEPT_AFTER + 1) : [player.current];
  const el = player.active && player.active.el;
  const time = el && el.getAttribute("src") && isFinite(el.duration) ? Math.floor(el.currentTime || 0) : player.resumeAt;
  lastSaved = Date.now();
  saveSettings({ resume: { queue, position: at >= 0 ? position - from : 0, time: time || 0 } });
}

// Saves the place while playing, now and then.
function rememberPlace() {
  if (Date.now() - lastSaved >= SAVE_EVERY_MS) rememberPlaceNow();
}

// Puts the stored place back in the bar without starting playback; Play continues there.
export function restorePlace() {
  const saved = state.settings.resume;
  if (player.current || !saved || typeof saved !== "object" || !Array.isArray(saved.queue)) return;
  const queue = saved.queue.filter((t) => t && typeof t === "object");
  if (!queue.length) return;
  const position = Math.min(queue.length - 1, Math.max(0, Math.floor(numberOr(saved.position, 0))));
  player.queue = queue;
  player.order = queue.map((_, i) => i);
  player.position = position;
  player.current = queue[position];
  player.resumeAt = Math.max(0, numberOr(saved.time, 0));
  showNowPlaying();
  $("timeNow").textContent = formatTime(player.resumeAt);
}

// The place is saved as a track starts or pauses, now and then while it plays, and on leaving.
export function keepPlace() {
  playbackEvents.on("started", rememberPlaceNow);
  playbackEvents.on("paused", rememberPlaceNow);
  playbackEvents.on("times", rememberPlace);
  window.addEventListener("pagehide", () => { rememberPlaceNow(); flushSettings(); });
}
