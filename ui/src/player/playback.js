// Playback: two decks take turns so one track can fade into the next, routed through a Web
// Audio equaliser; a third deck plays streams whose server forbids audio processing.

import { $, numberOr } from "../lib/dom.js";
import { statusText } from "../lib/api.js";
import { announceSignInRequired, withToken } from "../lib/session.js";
import { showError, showInfo } from "../lib/toasts.js";
import { createEventHub } from "../lib/event-hub.js";
import { refreshAllLists } from "../lib/virtual-list.js";
import { EQ_FREQUENCIES, state } from "./state.js";
import { isLive, isWebUrl, playableUrl, trackTitle } from "./tracks.js";

// What playback tells the screens that show it:
//   "started"   a track was loaded to play (detail: the track)
//   "shown"     what the bar shows of the current track changed (a note about the stream)
//   "transport" playing, paused, waiting or stopped
//   "times"     the current time or the duration moved
//   "paused"    the current track was paused
export const playbackEvents = createEventHub();

// The tracks Play starts when nothing is loaded yet: the list on screen (set by the player).
let listToStart = () => [];
export function startPlayWith(listOnScreen) {
  listToStart = listOnScreen;
}

// Two decks take turns so one track can fade into the next; a third plays streams whose
// server forbids audio processing (such audio cannot pass through the equaliser).
export const player = {
  decks: [{ el: $("deckA"), graph: true }, { el: $("deckB"), graph: true }],
  direct: { el: $("deckDirect"), graph: false },
  active: null,
  current: null,
  queue: [],
  order: [],
  position: -1,
  loadToken: 0,
  advancing: false,
  muted: false,
  ctx: null,
  analyser: null,
  eqNodes: null,
  fades: [],
  fadeTimer: 0,
  // Tracks skipped in a row by auto-advance because they would not play; a whole queue of
  // broken files stops instead of going round for ever.
  skipped: 0,
  // Where a stored session left off (track and time), played when Play is pressed.
  resumeAt: 0,
};

function ensureAudioGraph() {
  if (player.ctx) return player.ctx;
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  if (!AudioContextClass) return null;
  try {
    const ctx = new AudioContextClass();
    const preamp = ctx.createGain();
    const bass = ctx.createBiquadFilter();
    bass.type = "lowshelf";
    bass.frequency.value = 90;
    const bands = EQ_FREQUENCIES.map((frequency, i) => {
      const filter = ctx.createBiquadFilter();
      filter.type = i === 0 ? "lowshelf" : i === EQ_FREQUENCIES.length - 1 ? "highshelf" : "peaking";
      filter.frequency.value = frequency;
      filter.Q.value = 1.1;
      return filter;
    });
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 2048;
    analyser.smoothingTimeConstant = 0.8;
    let node = preamp;
    [bass].concat(bands).forEach((next) => { node.connect(next); node = next; });
    node.connect(analyser);
    analyser.connect(ctx.destination);
    for (const deck of player.decks) {
      deck.source = ctx.createMediaElementSource(deck.el);
      deck.gain = ctx.createGain();
      deck.source.connect(deck.gain);
      deck.gain.connect(preamp);
    }
    player.ctx = ctx;
    player.analyser = analyser;
    player.eqNodes = { preamp, bass, bands };
    applyEqualiser();
    for (const deck of player.decks) applyDeckLevel(deck);
  } catch (error) {
    showError("The equaliser is not available in this browser; music plays without it.");
  }
  return player.ctx;
}

const dbToGain = (db) => Math.pow(10, db / 20);

export function applyEqualiser() {
  if (!player.eqNodes) return;
  const s = state.settings;
  const bands = Array.isArray(s.eqBands) ? s.eqBands : [];
  player.eqNodes.bands.forEach((filter, i) => { filter.gain.value = numberOr(bands[i], 0); });
  player.eqNodes.bass.gain.value = numberOr(s.bassBoost, 0);
  player.eqNodes.preamp.gain.value = dbToGain(numberOr(s.preamp, 0));
}

export const volume = () => (player.muted ? 0 : Math.min(1, Math.max(0, numberOr(state.settings.volume, 0.85))));
function applyDeckLevel(deck) {
  const level = (deck.level === undefined ? 1 : deck.level) * volume();
  if (deck.gain) {
    deck.gain.gain.value = level;
    deck.el.volume = 1;
  } else {
    deck.el.volume = Math.min(1, Math.max(0, level));
  }
}
const allDecks = () => player.decks.concat([player.direct]);
export const applyVolume = () => allDecks().forEach(applyDeckLevel);

function startFade(deck, to, seconds, then) {
  player.fades = player.fades.filter((f) => f.deck !== deck);
  player.fades.push({ deck, from: deck.level === undefined ? 1 : deck.level, to, start: performance.now(), ms: seconds * 1000, then });
  if (!player.fadeTimer) player.fadeTimer = setInterval(stepFades, 40);
}
function stepFades() {
  const now = performance.now();
  player.fades = player.fades.filter((fade) => {
    const t = Math.min(1, (now - fade.start) / fade.ms);
    fade.deck.level = fade.from + (fade.to - fade.from) * t;
    applyDeckLevel(fade.deck);
    if (t >= 1 && fade.then) fade.then();
    return t < 1;
  });
  if (!player.fades.length) { clearInterval(player.fadeTimer); player.fadeTimer = 0; }
}

function silenceDeck(deck) {
  player.fades = player.fades.filter((f) => f.deck !== deck);
  deck.el.pause();
  deck.el.removeAttribute("src");
  deck.el.load();
  deck.level = 1;
}

// Where the engine should fetch a track from: live stations go through the engine's stream
// hand-over, local and offline files through the engine's file routes, the rest directly.
// Engine addresses carry the staff sign-in token, since local files need a signed-in member
// when staff access is on.
function sourceFor(track) {
  const url = playableUrl(track);
  if (isLive(track) && isWebUrl(url)) return withToken("/api/media/stream?url=" + encodeURIComponent(url.trim()));
  return withToken(url);
}

export function buildOrder(startIndex) {
  const count = player.queue.length;
  const order = Array.from({ length: count }, (_, i) => i);
  if (state.settings.shuffle) {
    for (let i = count - 1; i > 0; i--) {
      const j = Math.floor(Math.random() * (i + 1));
      [order[i], order[j]] = [order[j], order[i]];
    }
    const at = order.indexOf(startIndex);
    if (at > 0) [order[0], order[at]] = [order[at], order[0]];
  }
  return order;
}

player.playFrom = function (queue, index) {
  player.queue = queue.slice();
  player.order = buildOrder(index);
  player.position = state.settings.shuffle ? 0 : index;
  playTrack(player.queue[player.order[player.position]]);
};

player.playNext = function (track) {
  if (!player.current) { player.playFrom([track], 0); return; }
  if (!player.queue.length) { player.queue = [player.current]; player.order = [0]; player.position = 0; }
  player.queue.push(track);
  player.order.splice(player.position + 1, 0, player.queue.length - 1);
  showInfo("\u201c" + trackTitle(track) + "\u201d plays next.");
};

function playTrack(track, options) {
  const opts = options || {};
  if (!track) return;
  const src = sourceFor(track);
  if (!src) { showError("\u201c" + trackTitle(track) + "\u201d has no address to play from."); return; }
  ensureAudioGraph();
  if (player.ctx && player.ctx.state === "suspended") player.ctx.resume().catch(() => {});
  const token = ++player.loadToken;
  const previous = player.active;
  const fadeSeconds = numberOr(state.settings.crossfadeSecs, 0);
  const fading = opts.crossfade !== false && fadeSeconds > 0 && previous && !previous.el.paused;
  const deck = player.decks.find((d) => d !== previous) || player.decks[0];

  player.current = track;
  player.active = deck;
  player.advancing = false;
  player.note = "";
  player.autoAdvance = opts.auto === true;
  player.resumeAt = opts.startAt > 0 ? opts.startAt : 0;
  deck.track = track;
  deck.sourceUrl = src;
  deck.fellBack = false;
  loadDeck(deck, src, token, true);
  player.startAt = opts.startAt > 0 ? opts.startAt : 0;
  if (previous && previous !== deck) {
    if (fading) startFade(previous, 0, fadeSeconds, () => silenceDeck(previous));
    else silenceDeck(previous);
  }
  if (player.direct !== deck && player.direct !== previous) silenceDeck(player.direct);
  deck.level = fading ? 0 : 1;
  applyDeckLevel(deck);
  if (fading) startFade(deck, 1, fadeSeconds);
  startDeck(deck, token);
  playbackEvents.emit("started", track);
  refreshAllLists();
}

function loadDeck(deck, src, token, processed) {
  deck.el.crossOrigin = processed ? "anonymous" : null;
  if (!processed) deck.el.removeAttribute("crossorigin");
  deck.el.dataset.token = String(token);
  deck.el.src = src;
  deck.el.playbackRate = isLive(player.current) ? 1 : numberOr(state.settings.playbackSpeed, 1);
  deck.el.defaultPlaybackRate = deck.el.playbackRate;
}

function startDeck(deck, token) {
  const attempt = deck.el.play();
  if (attempt && attempt.catch) {
    attempt.catch((error) => {
      if (token !== player.loadToken || (error && error.name === "AbortError")) return;
      if (error && error.name === "NotAllowedError") showInfo("Press play to start the music.");
    });
  }
  playbackEvents.emit("transport");
}

// A deck failed to load. Remote audio is retried without processing, then explained.
async function onDeckError(deck) {
  const token = Number(deck.el.dataset.token);
  if (token !== player.loadToken || player.active !== deck || !deck.el.getAttribute("src")) return;
  const track = player.current;
  const src = deck.sourceUrl;
  if (deck.graph && !isSameOriginFile(src)) {
    const answer = await probe(src);
    if (token !== player.loadToken) return;
    let retry = "";
    if (answer.redirected) retry = src;
    else if (answer.status === 404 && isWebUrl(track.url)) retry = track.url.trim();
    else if (!answer.reachedEngine && isWebUrl(src)) retry = src;
    if (retry) {
      // Unprocessed audio cannot fade: the switch is a plain one. Every other deck stops,
      // including the plain deck itself when it was still fading out the previous track.
      const direct = player.direct;
      allDecks().forEach(silenceDeck);
      player.active = direct;
      direct.track = track;
      direct.sourceUrl = retry;
      direct.level = 1;
      applyDeckLevel(direct);
      loadDeck(direct, retry, token, false);
      player.note = "The equaliser and visualiser are off for this stream: its server does not allow audio processing.";
      playbackEvents.emit("shown");
      startDeck(direct, token);
      return;
    }
    failPlayback(track, answer.message);
    return;
  }
  const answer = isSameOriginFile(src) ? await probe(src) : await probeWebServer(playableUrl(track));
  if (token === player.loadToken) failPlayback(track, answer.message);
}

// Tells a server that answered (a missing file, a page instead of audio) from one that
// cannot be reached (the site down, or this device offline).
async function probeWebServer(url) {
  if (!isWebUrl(url)) return { message: "" };
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 6000);
  try {
    await fetch(url.trim(), { method: "HEAD", mode: "no-cors", cache: "no-store", signal: abort.signal });
    return { message: "Its server answered, but gave no playable audio at that address: the file may have moved or been removed, or its format is not supported." };
  } catch (error) {
    return { message: "" };
  } finally {
    clearTimeout(timer);
  }
}

const isSameOriginFile = (src) => src.startsWith("/") && !src.startsWith("/api/media/stream");

// Asks the engine directly why an address did not play, so its own sentence can be shown.
async function probe(src) {
  if (!src.startsWith("/")) return { reachedEngine: false, message: "" };
  try {
    const response = await fetch(src, { redirect: "manual", headers: { Range: "bytes=0-1" }, cache: "no-store" });
    if (response.type === "opaqueredirect") return { reachedEngine: true, redirected: true, message: "" };
    const type = response.headers.get("Content-Type") || "";
    if (type.includes("json")) {
      const data = await response.json().catch(() => null);
      if (data && data.rbacRequired === true) announceSignInRequired(data.error);
      if (data && data.ok === false && data.error) return { reachedEngine: true, status: response.status, message: data.error };
    }
    return { reachedEngine: true, status: response.status, message: response.ok ? "" : statusText(response.status) };
  } catch (error) {
    return { reachedEngine: false, message: "The music engine cannot be reached." };
  }
}

function failPlayback(track, reason) {
  if (player.autoAdvance && ++player.skipped < player.order.length) {
    showInfo("Skipped \u201c" + trackTitle(track) + "\u201d: it could not be played.");
    player.next(true, true);
    return;
  }
  player.skipped = 0;
  const fallback = !isWebUrl(playableUrl(track)) ? "The file did not load, or its format is not supported."
    : navigator.onLine === false ? "This device is offline: online tracks and stations need an internet connection."
      : isLive(track) ? "The station's server did not answer: the station may be off the air, or its address may have changed."
        : "Its server did not answer: the site may be down, or the address may have changed.";
  showError("Could not play \u201c" + trackTitle(track) + "\u201d. " + (reason || fallback));
  playbackEvents.emit("transport");
}

// Play goes on with the track shown in the bar: after a failure, or after a session was
// restored, that track is loaded again rather than some other track of the list.
player.toggle = function () {
  const deck = player.active;
  const loaded = deck && deck.el.getAttribute("src") && !deck.el.error;
  if (!loaded) {
    if (player.current) {
      playTrack(player.current, { crossfade: false, startAt: player.resumeAt });
      return;
    }
    const list = listToStart();
    if (list.length) player.playFrom(list, 0);
    return;
  }
  if (player.ctx && player.ctx.state === "suspended") player.ctx.resume().catch(() => {});
  if (deck.el.paused) startDeck(deck, player.loadToken); else player.pause();
};

// Pausing stops every deck: a track fading out is ended at once, one fading in is left at
// full level so it resumes at the right volume.
player.pause = function () {
  const active = player.active;
  for (const deck of allDecks()) if (deck !== active && deck.el.getAttribute("src")) silenceDeck(deck);
  if (!active) return;
  player.fades = player.fades.filter((f) => f.deck !== active);
  active.level = 1;
  applyDeckLevel(active);
  active.el.pause();
};

// `skipping` moves past a track that would not play, even when repeat-one is on.
player.next = function (automatic, skipping) {
  if (!player.queue.length) return;
  if (automatic && !skipping && state.settings.repeatMode === "one") {
    playTrack(player.current, { crossfade: false });
    return;
  }
  let position = player.position + 1;
  if (position >= player.order.length) {
    if (state.settings.repeatMode !== "all" && automatic) { playbackEvents.emit("transport"); return; }
    if (state.settings.shuffle) player.order = buildOrder(-1);
    position = 0;
  }
  player.position = position;
  playTrack(player.queue[player.order[position]], { crossfade: automatic === true, auto: automatic === true });
};

player.previous = function () {
  const deck = player.active;
  if (deck && deck.el.currentTime > 3) { deck.el.currentTime = 0; return; }
  if (!player.queue.length) return;
  let position = player.position - 1;
  if (position < 0) position = state.settings.repeatMode === "all" ? player.order.length - 1 : 0;
  player.position = position;
  playTrack(player.queue[player.order[position]], { crossfade: false });
};

player.seek = function (seconds) {
  const el = player.active && player.active.el;
  if (!el || !isFinite(el.duration)) return;
  el.currentTime = Math.max(0, Math.min(el.duration - 0.05, seconds));
};

function wireDeck(deck) {
  const el = deck.el;
  const mine = () => player.active === deck && Number(el.dataset.token) === player.loadToken;
  el.addEventListener("error", () => onDeckError(deck));
  el.addEventListener("playing", () => { if (mine()) player.skipped = 0; });
  el.addEventListener("pause", () => { if (mine()) playbackEvents.emit("paused"); });
  ["play", "pause", "playing", "waiting"].forEach((name) => el.addEventListener(name, () => { if (mine()) playbackEvents.emit("transport"); }));
  el.addEventListener("loadedmetadata", () => {
    if (!mine()) return;
    // A restored place starts where it was left, on whichever deck the track ended up.
    if (player.startAt) { player.seek(player.startAt); player.startAt = 0; }
    playbackEvents.emit("times");
  });
  el.addEventListener("timeupdate", () => {
    if (!mine()) return;
    playbackEvents.emit("times");
    const fade = numberOr(state.settings.crossfadeSecs, 0);
    const left = el.duration - el.currentTime;
    if (fade > 0 && deck.graph && isFinite(left) && left <= fade && !player.advancing && state.settings.repeatMode !== "one") {
      player.advancing = true;
      player.next(true);
    }
  });
  el.addEventListener("ended", () => { if (mine() && !player.advancing) player.next(true); });
}
allDecks().forEach(wireDeck);
