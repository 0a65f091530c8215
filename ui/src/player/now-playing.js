// The now-playing bar and view: transport controls, times, media keys, lyrics and visualiser.

import { $, GLYPH, formatTime, numberOr } from "../lib/dom.js";
import { showError, showInfo } from "../lib/toasts.js";
import { applyVolume, buildOrder, playbackEvents, player, volume } from "./playback.js";
import { RECENT_LIMIT, editSection, saveSettings, state } from "./state.js";
import { openTrackMenu } from "./track-menu.js";
import { artElement, artworkUrl, trackArtist, trackKey, trackTitle } from "./tracks.js";

export function updateTransport() {
  const el = player.active && player.active.el;
  const playing = !!el && !el.paused && !el.ended;
  const play = $("playBtn");
  play.firstElementChild.textContent = playing ? GLYPH.pause : GLYPH.play;
  play.setAttribute("aria-label", playing ? "Pause" : "Play");
  document.body.classList.toggle("is-playing", playing);
  if ("mediaSession" in navigator) navigator.mediaSession.playbackState = el ? (playing ? "playing" : "paused") : "none";
}

export function updateTimes() {
  const el = player.active && player.active.el;
  const seek = $("seek");
  if (!el) return;
  const live = !isFinite(el.duration);
  seek.disabled = live || !el.duration;
  seek.max = live ? 0 : String(el.duration || 0);
  if (!seekDragging) seek.value = String(el.currentTime || 0);
  seek.setAttribute("aria-valuetext", live ? "Live" : formatTime(el.currentTime) + " of " + formatTime(el.duration));
  $("timeNow").textContent = formatTime(el.currentTime);
  $("timeTotal").textContent = live ? (el.currentTime ? "LIVE" : "0:00") : formatTime(el.duration);
  if ("mediaSession" in navigator && navigator.mediaSession.setPositionState && !live && el.duration) {
    try { navigator.mediaSession.setPositionState({ duration: el.duration, position: Math.min(el.currentTime, el.duration), playbackRate: el.playbackRate || 1 }); } catch (ignored) { /* a short race with duration changes */ }
  }
}

// `reloadLyrics` shows the stored lyrics again even for the same track.
export function showNowPlaying(reloadLyrics) {
  const t = player.current;
  if (!t) return;
  $("nowTitle").textContent = trackTitle(t);
  $("nowArtist").textContent = trackArtist(t) + (t.album ? " \u00b7 " + t.album : "");
  $("nowArt").replaceWith(Object.assign(artElement(t), { id: "nowArt" }));
  $("nvTitle").textContent = trackTitle(t);
  $("nvArtist").textContent = trackArtist(t) + (t.album ? " \u00b7 " + t.album : "");
  $("nvArt").replaceWith(Object.assign(artElement(t, "huge"), { id: "nvArt" }));
  $("nvNote").textContent = player.note || "";
  if (reloadLyrics === true) Object.assign(lyricsShown, { key: "", edited: false });
  showLyricsOf(t);
  document.title = trackTitle(t) + " \u2014 Orvane Music";
  updateMediaSession(t);
  updateTimes();
}

function updateMediaSession(t) {
  if (!("mediaSession" in navigator) || typeof MediaMetadata === "undefined") return;
  const art = artworkUrl(t);
  navigator.mediaSession.metadata = new MediaMetadata({
    title: trackTitle(t), artist: trackArtist(t), album: String(t.album || ""),
    artwork: art ? [{ src: new URL(art, location.href).href, sizes: "256x256" }] : [{ src: "/app-icon.png", sizes: "256x256", type: "image/png" }],
  });
}

export function wireMediaSession() {
  if (!("mediaSession" in navigator)) return;
  const handlers = {
    play: () => { if (!player.active || player.active.el.paused) player.toggle(); },
    pause: () => { if (player.active && !player.active.el.paused) player.toggle(); },
    previoustrack: () => player.previous(),
    nexttrack: () => player.next(false),
    seekbackward: (d) => player.seek(player.active.el.currentTime - (d.seekOffset || 10)),
    seekforward: (d) => player.seek(player.active.el.currentTime + (d.seekOffset || 10)),
    seekto: (d) => player.seek(d.seekTime),
    stop: () => player.pause(),
  };
  for (const [name, handler] of Object.entries(handlers)) {
    try { navigator.mediaSession.setActionHandler(name, handler); } catch (ignored) { /* action not supported here */ }
  }
}

export function rememberRecent(track) {
  const key = trackKey(track);
  editSection("recent", (recent) => (recent.length && trackKey(recent[0]) === key ? undefined
    : [track].concat(recent.filter((t) => trackKey(t) !== key)).slice(0, RECENT_LIMIT))).catch(() => {});
}

let seekDragging = false;
export function wireTransport() {
  $("playBtn").addEventListener("click", () => player.toggle());
  $("nextBtn").addEventListener("click", () => player.next(false));
  $("prevBtn").addEventListener("click", () => player.previous());
  const seek = $("seek");
  seek.addEventListener("input", () => { seekDragging = true; $("timeNow").textContent = formatTime(Number(seek.value)); });
  seek.addEventListener("change", () => { seekDragging = false; player.seek(Number(seek.value)); });
  // Arrow keys on the slider move 5 s, as they do on the rest of the page (not the slider's 0.1 s step).
  seek.addEventListener("keydown", (event) => {
    const step = { ArrowRight: 5, ArrowUp: 5, ArrowLeft: -5, ArrowDown: -5 }[event.key];
    if (!step || !player.active) return;
    event.preventDefault();
    event.stopPropagation();
    player.seek((player.active.el.currentTime || 0) + step);
  });
  $("shuffleBtn").addEventListener("click", () => {
    saveSettings({ shuffle: !state.settings.shuffle });
    if (player.current) {
      const at = player.queue.findIndex((t) => trackKey(t) === trackKey(player.current));
      player.order = buildOrder(at);
      player.position = state.settings.shuffle ? 0 : Math.max(0, at);
    }
    showPlayModes();
  });
  $("repeatBtn").addEventListener("click", () => {
    const modes = ["off", "all", "one"];
    const mode = modes[(modes.indexOf(state.settings.repeatMode) + 1) % modes.length];
    saveSettings({ repeatMode: mode });
    showPlayModes();
  });
  $("volume").addEventListener("input", (event) => {
    player.muted = false;
    saveSettings({ volume: Math.round(Number(event.target.value) * 100) / 100 });
    applyVolume();
    showVolume();
  });
  $("muteBtn").addEventListener("click", () => { player.muted = !player.muted; applyVolume(); showVolume(); });
  $("openNow").addEventListener("click", openNowView);
  $("closeNow").addEventListener("click", closeNowView);
  $("nvMore").addEventListener("click", (event) => { if (player.current) openTrackMenu(player.current, event.currentTarget); });
  $("lyricsSave").addEventListener("click", () => {
    if (!player.current) { showError("Play a track first, then add its lyrics."); return; }
    saveLyrics(lyricsShown.track, "");
  });
  $("lyricsText").addEventListener("input", () => { lyricsShown.edited = true; });
  // Leaving the page with lyrics typed and not saved asks first.
  window.addEventListener("beforeunload", (event) => { if (lyricsShown.edited) { event.preventDefault(); event.returnValue = ""; } });
  wirePhoneControls();
  wireNowViewFocus();
  followPlayback();
}

// The bar and the view follow what playback tells.
function followPlayback() {
  playbackEvents.on("started", (track) => { rememberRecent(track); showNowPlaying(); });
  playbackEvents.on("shown", () => showNowPlaying());
  playbackEvents.on("transport", updateTransport);
  playbackEvents.on("times", updateTimes);
}

// The lyrics box belongs to one track. Text typed there is never dropped: when another track
// starts before it was saved, it is saved for the track it was written for.
const lyricsShown = { key: "", track: null, edited: false };
function showLyricsOf(track) {
  const key = trackKey(track);
  if (key === lyricsShown.key) return;
  if (lyricsShown.edited && lyricsShown.track) saveLyrics(lyricsShown.track, " for \u201c" + trackTitle(lyricsShown.track) + "\u201d");
  lyricsShown.key = key;
  lyricsShown.track = track;
  lyricsShown.edited = false;
  $("lyricsText").value = state.lyrics && typeof state.lyrics[key] === "string" ? state.lyrics[key] : "";
}
function saveLyrics(track, whose) {
  const key = trackKey(track);
  const text = $("lyricsText").value.trim();
  lyricsShown.edited = false;
  editSection("lyrics", (lyrics) => {
    if ((lyrics[key] || "") === text) return undefined;
    const next = Object.assign({}, lyrics);
    if (text) next[key] = text; else delete next[key];
    return next;
  }).then(() => showInfo((text ? "Lyrics saved" : "Lyrics removed") + whose + ".")).catch(() => {});
}
export const lyricsBeingEdited = () => lyricsShown.edited;

// Shuffle, repeat and volume have a second set of controls in the now-playing view, for
// screens too narrow to show them in the bar.
function wirePhoneControls() {
  $("nvShuffle").addEventListener("click", () => $("shuffleBtn").click());
  $("nvRepeat").addEventListener("click", () => $("repeatBtn").click());
  $("nvMute").addEventListener("click", () => $("muteBtn").click());
  $("nvVolume").addEventListener("input", (event) => {
    $("volume").value = event.target.value;
    $("volume").dispatchEvent(new Event("input"));
  });
}

export function showPlayModes() {
  const s = state.settings;
  const repeat = ["all", "one"].includes(s.repeatMode) ? s.repeatMode : "off";
  for (const id of ["shuffleBtn", "nvShuffle"]) $(id).setAttribute("aria-pressed", String(!!s.shuffle));
  for (const id of ["repeatBtn", "nvRepeat"]) {
    $(id).dataset.mode = repeat;
    $(id).setAttribute("aria-label", "Repeat: " + repeat);
    $(id).querySelector(".badge").textContent = repeat === "one" ? "1" : "";
  }
}

export function showVolume() {
  const v = volume();
  for (const id of ["volume", "nvVolume"]) {
    $(id).value = String(player.muted ? 0 : numberOr(state.settings.volume, 0.85));
    $(id).setAttribute("aria-valuetext", Math.round(v * 100) + " percent");
  }
  for (const id of ["muteBtn", "nvMute"]) {
    $(id).firstElementChild.textContent = v === 0 ? GLYPH.mute : GLYPH.volume;
    $(id).setAttribute("aria-label", player.muted ? "Unmute" : "Mute");
  }
}

let vizFrame = 0;
// While the now-playing view is open, Tab goes round the view and the now-playing bar, which
// stays usable below it; the screens behind the view are out of reach.
function openNowView() {
  $("nowView").hidden = false;
  $("closeNow").focus();
  drawVisualiser();
}
export function closeNowView() {
  $("nowView").hidden = true;
  cancelAnimationFrame(vizFrame);
  vizFrame = 0;
  $("openNow").focus();
}
const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";
function wireNowViewFocus() {
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Tab" || $("nowView").hidden || !$("trackMenu").hidden) return;
    const stops = Array.from(document.querySelectorAll("#nowView, .nowbar"))
      .flatMap((part) => Array.from(part.querySelectorAll(FOCUSABLE)))
      .filter((el) => !el.disabled && el.getClientRects().length);
    if (!stops.length) return;
    const at = stops.indexOf(document.activeElement);
    const to = at < 0 ? 0 : (at + (event.shiftKey ? stops.length - 1 : 1)) % stops.length;
    event.preventDefault();
    stops[to].focus();
  });
}

function drawVisualiser() {
  const canvas = $("viz");
  const g = canvas.getContext("2d");
  const style = state.settings.visualizerStyle || "bars";
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth * ratio, height = canvas.clientHeight * ratio;
  if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
  g.clearRect(0, 0, width, height);
  const colours = getComputedStyle(document.documentElement);
  const accent = colours.getPropertyValue("--accent").trim() || "#a35cf5";
  const accent2 = colours.getPropertyValue("--accent-2").trim() || "#e0457b";
  const analyser = player.analyser;
  const processed = player.active && player.active.graph;
  canvas.hidden = style === "off";
  if (analyser && processed && style !== "off") {
    const gradient = g.createLinearGradient(0, height, 0, 0);
    gradient.addColorStop(0, accent);
    gradient.addColorStop(1, accent2);
    g.fillStyle = gradient;
    g.strokeStyle = gradient;
    g.lineWidth = 3 * ratio;
    if (style === "wave") {
      const data = new Uint8Array(analyser.fftSize);
      analyser.getByteTimeDomainData(data);
      g.beginPath();
      for (let i = 0; i < data.length; i++) {
        const x = (i / (data.length - 1)) * width, y = (data[i] / 255) * height;
        if (i) g.lineTo(x, y); else g.moveTo(x, y);
      }
      g.stroke();
    } else {
      const data = new Uint8Array(analyser.frequencyBinCount);
      analyser.getByteFrequencyData(data);
      const count = style === "circle" ? 96 : 64;
      const step = Math.floor((data.length * 0.7) / count);
      if (style === "circle") {
        const cx = width / 2, cy = height / 2, radius = Math.min(width, height) * 0.28;
        g.beginPath();
        g.arc(cx, cy, radius, 0, Math.PI * 2);
        g.stroke();
        g.beginPath();
        for (let i = 0; i < count; i++) {
          const angle = (i / count) * Math.PI * 2, length = radius + (data[i * step] / 255) * radius * 0.75;
          g.moveTo(cx + Math.cos(angle) * radius, cy + Math.sin(angle) * radius);
          g.lineTo(cx + Math.cos(angle) * length, cy + Math.sin(angle) * length);
        }
        g.stroke();
      } else {
        const bar = width / count;
        for (let i = 0; i < count; i++) {
          const h = Math.max(2 * ratio, (data[i * step] / 255) * height);
          g.fillRect(i * bar + 1, height - h, Math.max(1, bar - 2 * ratio), h);
        }
      }
    }
  }
  if (!$("nowView").hidden) vizFrame = requestAnimationFrame(drawVisualiser);
}
