// Orvane Music player: talks to the local engine's JSON API, plays through two cross-fading
// audio decks routed into a Web Audio equaliser, and keeps every list virtualised.
(function () {
  "use strict";

  const $ = (id) => document.getElementById(id);
  const ROW_HEIGHT = 60;
  const OVERSCAN_ROWS = 8;
  const SEARCH_DELAY_MS = 250;
  const SETTINGS_DELAY_MS = 350;
  const RECENT_LIMIT = 100;
  const EQ_FREQUENCIES = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
  const PRESET_NAMES = ["flat", "bass_boost", "acoustic", "gospel_vocal", "pop", "afrobeats", "rock", "classical", "late_night"];
  const GLYPH = {
    play: "\uf04b", pause: "\uf04c", music: "\uf001", more: "\uf142", up: "\uf062", down: "\uf063", remove: "\uf00d",
    trash: "\uf1f8", heart: "\uf004", plus: "\uf067", list: "\uf03a", download: "\uf019", volume: "\uf028",
    mute: "\uf026", radio: "\uf130", rss: "\uf09e", next: "\uf051", text: "\uf036",
  };

  const state = { settings: {}, catalog: [], library: [], playlists: [], lyrics: {}, recent: [] };
  const ui = { view: "browse", lastView: "browse", category: "", openPlaylist: "", scanned: [], offline: [], feedEpisodes: [], activeFeed: "" };

  // ---------------------------------------------------------------- engine calls

  function statusText(status) {
    if (status === 404) return "This engine does not offer that feature yet.";
    if (status === 403) return "The engine refused this request.";
    if (status === 413) return "That file is too large to send to the engine.";
    if (status >= 500) return "The engine ran into a problem (" + status + "). Please try again.";
    return "The engine answered with an unexpected reply (" + status + ").";
  }

  // Calls the engine. Resolves with the answer when `ok` is true (or when `accept` says the answer
  // is usable); otherwise rejects with the engine's own sentence, or a plain one when it gave none.
  async function api(path, options) {
    const opts = options || {};
    const init = { method: opts.method || (opts.body !== undefined ? "POST" : "GET"), cache: "no-store", signal: opts.signal };
    if (opts.body !== undefined) {
      init.headers = { "Content-Type": "application/json" };
      init.body = JSON.stringify(opts.body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (error) {
      if (error && error.name === "AbortError") throw error;
      throw new Error("The music engine cannot be reached. Check that Orvane Music is still running.");
    }
    const text = await response.text();
    let data = null;
    try { data = text ? JSON.parse(text) : null; } catch (ignored) { data = null; }
    if (data && (data.ok === true || (opts.accept && opts.accept(data)))) return data;
    const error = new Error(data && typeof data.error === "string" && data.error ? data.error : statusText(response.status));
    error.status = response.status;
    throw error;
  }

  const postJson = (path, body) => api(path, { body: body || {} });

  // Sections are saved whole; saves of one section run one after another so the last one wins.
  const sectionSaves = {};
  function saveSection(name) {
    const previous = sectionSaves[name] || Promise.resolve();
    const next = previous.catch(() => {}).then(() => postJson("/api/state/put", { section: name, value: state[name] }));
    sectionSaves[name] = next;
    return next.catch((error) => { showError("Could not save your " + sectionLabel(name) + ": " + error.message); throw error; });
  }
  function sectionLabel(name) {
    return { library: "library", playlists: "playlists", lyrics: "lyrics", recent: "recently played list" }[name] || name;
  }

  // Preference changes are merged locally at once and sent together after a short pause.
  let pendingSettings = {};
  let settingsTimer = 0;
  let settingsFlight = Promise.resolve();
  function saveSettings(patch, immediately) {
    Object.assign(state.settings, patch);
    Object.assign(pendingSettings, patch);
    clearTimeout(settingsTimer);
    if (immediately) return flushSettings();
    settingsTimer = setTimeout(flushSettings, SETTINGS_DELAY_MS);
    return settingsFlight;
  }
  function flushSettings() {
    clearTimeout(settingsTimer);
    const patch = pendingSettings;
    pendingSettings = {};
    if (!Object.keys(patch).length) return settingsFlight;
    settingsFlight = settingsFlight.catch(() => {}).then(() => postJson("/api/settings", patch))
      .catch((error) => showError("Could not save your preferences: " + error.message));
    return settingsFlight;
  }
  window.addEventListener("pagehide", flushSettings);

  // ---------------------------------------------------------------- messages

  function showToast(text, kind, lifetimeMs) {
    const box = document.createElement("div");
    box.className = "toast" + (kind === "error" ? " error" : "");
    box.setAttribute("role", kind === "error" ? "alert" : "status");
    const p = document.createElement("p");
    p.textContent = text;
    const close = document.createElement("button");
    close.type = "button";
    close.setAttribute("aria-label", "Dismiss message");
    close.textContent = "\u00d7";
    close.addEventListener("click", () => box.remove());
    box.append(p, close);
    const host = $("toasts");
    host.append(box);
    while (host.children.length > 4) host.firstChild.remove();
    setTimeout(() => box.remove(), lifetimeMs || (kind === "error" ? 12000 : 5000));
    return box;
  }
  const showInfo = (text, lifetimeMs) => showToast(text, "info", lifetimeMs);
  const showError = (text) => showToast(text, "error");

  // ---------------------------------------------------------------- track helpers

  const trackKey = (t) => String((t && (t.id || t.url || t.localUrl)) || "");
  const trackTitle = (t) => String(t.title || t.name || t.fileName || t.id || "Untitled");
  const trackArtist = (t) => String(t.artist || (t.source === "device" ? "Local Artist" : "Unknown artist"));
  const isWebUrl = (url) => typeof url === "string" && /^https?:\/\//i.test(url.trim());
  const isLive = (t) => t.live === true || String(t.category || "").toLowerCase() === "radio";
  const playableUrl = (t) => String(t.localUrl || t.url || "").trim();

  function artworkUrl(t) {
    const art = typeof t.artwork === "string" ? t.artwork.trim() : "";
    if (!art) return "";
    if (art.startsWith("/") && !art.startsWith("//")) return art;
    if (isWebUrl(art)) return "/api/media/icon?url=" + encodeURIComponent(art);
    if (/^data:image\//i.test(art)) return art;
    return "";
  }

  function artElement(t, extraClass) {
    const box = document.createElement("span");
    box.className = "art" + (extraClass ? " " + extraClass : "");
    box.setAttribute("aria-hidden", "true");
    const src = t ? artworkUrl(t) : "";
    const glyph = () => {
      box.textContent = "";
      const icon = document.createElement("span");
      icon.className = "fa";
      icon.textContent = t && isLive(t) ? GLYPH.radio : GLYPH.music;
      box.append(icon);
    };
    if (!src) { glyph(); return box; }
    const img = document.createElement("img");
    img.alt = "";
    img.loading = "lazy";
    img.decoding = "async";
    img.addEventListener("error", glyph);
    img.src = src;
    box.append(img);
    return box;
  }

  function formatTime(seconds) {
    if (!isFinite(seconds) || seconds < 0) return "0:00";
    const s = Math.floor(seconds);
    const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60), sec = s % 60;
    return (h ? h + ":" + String(m).padStart(2, "0") : m) + ":" + String(sec).padStart(2, "0");
  }
  function formatBytes(bytes) {
    const n = Number(bytes) || 0;
    if (n < 1024) return n + " B";
    if (n < 1048576) return (n / 1024).toFixed(1) + " KB";
    if (n < 1073741824) return (n / 1048576).toFixed(1) + " MB";
    return (n / 1073741824).toFixed(2) + " GB";
  }
  function iconButton(glyph, label, onClick, extraClass) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "icon-btn mini" + (extraClass ? " " + extraClass : "");
    b.setAttribute("aria-label", label);
    b.title = label;
    const g = document.createElement("span");
    g.className = "fa";
    g.setAttribute("aria-hidden", "true");
    g.textContent = glyph;
    b.append(g);
    b.addEventListener("click", (event) => { event.stopPropagation(); onClick(b, event); });
    return b;
  }
  function textButton(glyph, label, onClick, extraClass) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "btn" + (extraClass ? " " + extraClass : "");
    const g = document.createElement("span");
    g.className = "fa";
    g.setAttribute("aria-hidden", "true");
    g.textContent = glyph;
    b.append(g, document.createTextNode(" " + label));
    b.addEventListener("click", onClick);
    return b;
  }

  // ---------------------------------------------------------------- virtualised lists

  // Only the rows in view (plus a few either side) exist in the page, so a list of tens of
  // thousands of tracks costs as much as a list of thirty.
  class VirtualList {
    constructor(element, options) {
      this.el = element;
      this.renderRow = options.renderRow;
      this.items = [];
      this.emptyText = options.emptyText || "Nothing here yet.";
      this.rows = new Map();
      this.el.setAttribute("role", "list");
      this.spacer = document.createElement("div");
      this.spacer.className = "spacer";
      this.emptyEl = document.createElement("p");
      this.emptyEl.className = "empty";
      this.el.append(this.spacer, this.emptyEl);
      this.frame = 0;
      this.el.addEventListener("scroll", () => this.schedule(), { passive: true });
      this.el.addEventListener("keydown", (event) => this.onKey(event));
      if (window.ResizeObserver) new ResizeObserver(() => this.schedule()).observe(this.el);
      VirtualList.all.push(this);
    }
    setItems(items, emptyText) {
      this.items = Array.isArray(items) ? items : [];
      if (emptyText !== undefined) this.emptyText = emptyText;
      this.spacer.style.height = this.items.length * ROW_HEIGHT + "px";
      this.emptyEl.textContent = this.items.length ? "" : this.emptyText;
      this.emptyEl.hidden = this.items.length > 0;
      this.refresh();
    }
    refresh() {
      for (const row of this.rows.values()) row.remove();
      this.rows.clear();
      this.render();
    }
    schedule() {
      if (!this.frame) this.frame = requestAnimationFrame(() => { this.frame = 0; this.render(); });
    }
    render() {
      const height = this.el.clientHeight || 600;
      const first = Math.max(0, Math.floor(this.el.scrollTop / ROW_HEIGHT) - OVERSCAN_ROWS);
      const last = Math.min(this.items.length - 1, Math.ceil((this.el.scrollTop + height) / ROW_HEIGHT) + OVERSCAN_ROWS);
      for (const [index, row] of this.rows) {
        if (index < first || index > last) { row.remove(); this.rows.delete(index); }
      }
      for (let index = first; index <= last; index++) {
        if (this.rows.has(index)) continue;
        const item = this.items[index];
        if (!item || typeof item !== "object") continue;
        const row = this.renderRow(item, index, this);
        row.classList.add("row");
        row.setAttribute("role", "listitem");
        row.setAttribute("aria-setsize", String(this.items.length));
        row.setAttribute("aria-posinset", String(index + 1));
        row.dataset.index = String(index);
        row.style.top = index * ROW_HEIGHT + "px";
        this.rows.set(index, row);
        this.spacer.append(row);
      }
    }
    // Up and down arrows move between rows, scrolling rows that are not built yet into being.
    onKey(event) {
      if (event.key !== "ArrowDown" && event.key !== "ArrowUp" && event.key !== "Home" && event.key !== "End") return;
      const row = event.target.closest(".row");
      if (!row || !this.el.contains(row)) return;
      event.preventDefault();
      event.stopPropagation();
      const index = Number(row.dataset.index);
      const target = event.key === "Home" ? 0 : event.key === "End" ? this.items.length - 1
        : index + (event.key === "ArrowDown" ? 1 : -1);
      this.focusIndex(Math.max(0, Math.min(this.items.length - 1, target)));
    }
    focusIndex(index) {
      const top = index * ROW_HEIGHT;
      if (top < this.el.scrollTop) this.el.scrollTop = top;
      else if (top + ROW_HEIGHT > this.el.scrollTop + this.el.clientHeight) this.el.scrollTop = top + ROW_HEIGHT - this.el.clientHeight;
      this.render();
      const row = this.rows.get(index);
      const control = row && row.querySelector("button");
      if (control) control.focus();
    }
  }
  VirtualList.all = [];
  const refreshAllLists = () => VirtualList.all.forEach((list) => list.refresh());

  // The standard track row: the main button plays, the side buttons act on the track.
  function trackRow(queueOf, extraButtons) {
    return (track, index, list) => {
      const row = document.createElement("div");
      if (player.current && trackKey(player.current) === trackKey(track)) row.classList.add("current");
      const main = document.createElement("button");
      main.type = "button";
      main.className = "row-main";
      main.setAttribute("aria-label", "Play " + trackTitle(track) + " by " + trackArtist(track));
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
      if (extraButtons) extraButtons(track, index, row).forEach((b) => row.append(b));
      row.append(iconButton(GLYPH.more, "More actions for " + trackTitle(track), (button) => openTrackMenu(track, button)));
      return row;
    };
  }

  // ---------------------------------------------------------------- playback

  // Two decks take turns so one track can fade into the next; a third plays streams whose
  // server forbids audio processing (such audio cannot pass through the equaliser).
  const player = {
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

  const numberOr = (value, fallback) => (typeof value === "number" && isFinite(value) ? value : fallback);
  const dbToGain = (db) => Math.pow(10, db / 20);

  function applyEqualiser() {
    if (!player.eqNodes) return;
    const s = state.settings;
    const bands = Array.isArray(s.eqBands) ? s.eqBands : [];
    player.eqNodes.bands.forEach((filter, i) => { filter.gain.value = numberOr(bands[i], 0); });
    player.eqNodes.bass.gain.value = numberOr(s.bassBoost, 0);
    player.eqNodes.preamp.gain.value = dbToGain(numberOr(s.preamp, 0));
  }

  const volume = () => (player.muted ? 0 : Math.min(1, Math.max(0, numberOr(state.settings.volume, 0.85))));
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
  const applyVolume = () => allDecks().forEach(applyDeckLevel);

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
  function sourceFor(track) {
    const url = playableUrl(track);
    if (isLive(track) && isWebUrl(url)) return "/api/media/stream?url=" + encodeURIComponent(url.trim());
    return url;
  }

  function buildOrder(startIndex) {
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
    deck.track = track;
    deck.sourceUrl = src;
    deck.fellBack = false;
    loadDeck(deck, src, token, true);
    if (previous && previous !== deck) {
      if (fading) startFade(previous, 0, fadeSeconds, () => silenceDeck(previous));
      else silenceDeck(previous);
    }
    if (player.direct !== deck && player.direct !== previous) silenceDeck(player.direct);
    deck.level = fading ? 0 : 1;
    applyDeckLevel(deck);
    if (fading) startFade(deck, 1, fadeSeconds);
    startDeck(deck, token);
    rememberRecent(track);
    showNowPlaying();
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
    updateTransport();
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
        const direct = player.direct;
        silenceDeck(deck);
        player.active = direct;
        direct.track = track;
        direct.sourceUrl = retry;
        direct.level = 1;
        applyDeckLevel(direct);
        loadDeck(direct, retry, token, false);
        player.note = "The equaliser and visualiser are off for this stream: its server does not allow audio processing.";
        showNowPlaying();
        startDeck(direct, token);
        return;
      }
      failPlayback(track, answer.message);
      return;
    }
    const answer = isSameOriginFile(src) ? await probe(src) : { message: "" };
    if (token === player.loadToken) failPlayback(track, answer.message);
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
        if (data && data.ok === false && data.error) return { reachedEngine: true, status: response.status, message: data.error };
      }
      return { reachedEngine: true, status: response.status, message: response.ok ? "" : statusText(response.status) };
    } catch (error) {
      return { reachedEngine: false, message: "The music engine cannot be reached." };
    }
  }

  function failPlayback(track, reason) {
    const fallback = isWebUrl(playableUrl(track))
      ? "It could not be reached: online tracks and stations need an internet connection."
      : "The file did not load, or its format is not supported.";
    showError("Could not play \u201c" + trackTitle(track) + "\u201d. " + (reason || fallback));
    updateTransport();
  }

  player.toggle = function () {
    const deck = player.active;
    if (!deck || !deck.el.getAttribute("src")) {
      const list = currentListItems();
      if (list.length) player.playFrom(list, 0);
      return;
    }
    if (player.ctx && player.ctx.state === "suspended") player.ctx.resume().catch(() => {});
    if (deck.el.paused) startDeck(deck, player.loadToken); else deck.el.pause();
  };

  player.next = function (automatic) {
    if (!player.queue.length) return;
    if (automatic && state.settings.repeatMode === "one") {
      playTrack(player.current, { crossfade: false });
      return;
    }
    let position = player.position + 1;
    if (position >= player.order.length) {
      if (state.settings.repeatMode !== "all" && automatic) { updateTransport(); return; }
      if (state.settings.shuffle) player.order = buildOrder(-1);
      position = 0;
    }
    player.position = position;
    playTrack(player.queue[player.order[position]], { crossfade: automatic === true });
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
    ["play", "pause", "playing", "waiting"].forEach((name) => el.addEventListener(name, () => { if (mine()) updateTransport(); }));
    el.addEventListener("loadedmetadata", () => { if (mine()) updateTimes(); });
    el.addEventListener("timeupdate", () => {
      if (!mine()) return;
      updateTimes();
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

  // ---------------------------------------------------------------- now playing

  function updateTransport() {
    const el = player.active && player.active.el;
    const playing = !!el && !el.paused && !el.ended;
    const play = $("playBtn");
    play.firstElementChild.textContent = playing ? GLYPH.pause : GLYPH.play;
    play.setAttribute("aria-label", playing ? "Pause" : "Play");
    document.body.classList.toggle("is-playing", playing);
    if ("mediaSession" in navigator) navigator.mediaSession.playbackState = el ? (playing ? "playing" : "paused") : "none";
  }

  function updateTimes() {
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

  function showNowPlaying() {
    const t = player.current;
    if (!t) return;
    $("nowTitle").textContent = trackTitle(t);
    $("nowArtist").textContent = trackArtist(t) + (t.album ? " \u00b7 " + t.album : "");
    $("nowArt").replaceWith(Object.assign(artElement(t), { id: "nowArt" }));
    $("nvTitle").textContent = trackTitle(t);
    $("nvArtist").textContent = trackArtist(t) + (t.album ? " \u00b7 " + t.album : "");
    $("nvArt").replaceWith(Object.assign(artElement(t, "huge"), { id: "nvArt" }));
    $("nvNote").textContent = player.note || "";
    $("lyricsText").value = state.lyrics && typeof state.lyrics[trackKey(t)] === "string" ? state.lyrics[trackKey(t)] : "";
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

  function wireMediaSession() {
    if (!("mediaSession" in navigator)) return;
    const handlers = {
      play: () => { if (!player.active || player.active.el.paused) player.toggle(); },
      pause: () => { if (player.active && !player.active.el.paused) player.toggle(); },
      previoustrack: () => player.previous(),
      nexttrack: () => player.next(false),
      seekbackward: (d) => player.seek(player.active.el.currentTime - (d.seekOffset || 10)),
      seekforward: (d) => player.seek(player.active.el.currentTime + (d.seekOffset || 10)),
      seekto: (d) => player.seek(d.seekTime),
      stop: () => { if (player.active) player.active.el.pause(); },
    };
    for (const [name, handler] of Object.entries(handlers)) {
      try { navigator.mediaSession.setActionHandler(name, handler); } catch (ignored) { /* action not supported here */ }
    }
  }

  function rememberRecent(track) {
    const key = trackKey(track);
    state.recent = [track].concat(state.recent.filter((t) => trackKey(t) !== key)).slice(0, RECENT_LIMIT);
    lists.recent.setItems(state.recent);
    clearTimeout(rememberRecent.timer);
    rememberRecent.timer = setTimeout(() => saveSection("recent").catch(() => {}), 800);
  }

  let seekDragging = false;
  function wireTransport() {
    $("playBtn").addEventListener("click", () => player.toggle());
    $("nextBtn").addEventListener("click", () => player.next(false));
    $("prevBtn").addEventListener("click", () => player.previous());
    const seek = $("seek");
    seek.addEventListener("input", () => { seekDragging = true; $("timeNow").textContent = formatTime(Number(seek.value)); });
    seek.addEventListener("change", () => { seekDragging = false; player.seek(Number(seek.value)); });
    $("shuffleBtn").addEventListener("click", () => {
      saveSettings({ shuffle: !state.settings.shuffle });
      if (player.current) {
        const at = player.queue.findIndex((t) => trackKey(t) === trackKey(player.current));
        player.order = buildOrder(at);
        player.position = state.settings.shuffle ? 0 : Math.max(0, at);
      }
      showSettings();
    });
    $("repeatBtn").addEventListener("click", () => {
      const modes = ["off", "all", "one"];
      const mode = modes[(modes.indexOf(state.settings.repeatMode) + 1) % modes.length];
      saveSettings({ repeatMode: mode });
      showSettings();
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
      const key = trackKey(player.current);
      const text = $("lyricsText").value.trim();
      state.lyrics = Object.assign({}, state.lyrics);
      if (text) state.lyrics[key] = text; else delete state.lyrics[key];
      saveSection("lyrics").then(() => showInfo(text ? "Lyrics saved." : "Lyrics removed.")).catch(() => {});
    });
  }

  function showVolume() {
    const v = volume();
    $("volume").value = String(player.muted ? 0 : numberOr(state.settings.volume, 0.85));
    $("volume").setAttribute("aria-valuetext", Math.round(v * 100) + " percent");
    $("muteBtn").firstElementChild.textContent = v === 0 ? GLYPH.mute : GLYPH.volume;
    $("muteBtn").setAttribute("aria-label", player.muted ? "Unmute" : "Mute");
  }

  // ---------------------------------------------------------------- visualiser

  let vizFrame = 0;
  function openNowView() {
    $("nowView").hidden = false;
    $("closeNow").focus();
    drawVisualiser();
  }
  function closeNowView() {
    $("nowView").hidden = true;
    cancelAnimationFrame(vizFrame);
    vizFrame = 0;
    $("openNow").focus();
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

  // ---------------------------------------------------------------- track menu

  let menuReturnFocus = null;
  function openTrackMenu(track, anchor) {
    const menu = $("trackMenu");
    menu.textContent = "";
    menuReturnFocus = anchor;
    const add = (glyph, label, action) => {
      const b = document.createElement("button");
      b.type = "button";
      b.setAttribute("role", "menuitem");
      const g = document.createElement("span");
      g.className = "fa";
      g.setAttribute("aria-hidden", "true");
      g.textContent = glyph;
      b.append(g, document.createTextNode(label));
      b.addEventListener("click", () => { closeTrackMenu(); action(); });
      menu.append(b);
    };
    const separator = () => { const hr = document.createElement("hr"); hr.setAttribute("role", "separator"); menu.append(hr); };
    add(GLYPH.play, "Play", () => player.playFrom([track], 0));
    add(GLYPH.next, "Play next", () => player.playNext(track));
    const inLibrary = state.library.some((t) => trackKey(t) === trackKey(track));
    if (inLibrary) add(GLYPH.remove, "Remove from library", () => removeFromLibrary(track));
    else add(GLYPH.heart, "Add to library", () => addToLibrary([track]));
    if (isWebUrl(track.url) && !isLive(track) && !track.localUrl) add(GLYPH.download, "Save offline", () => saveOffline(track));
    if (isLive(track) && isWebUrl(track.url)) add(GLYPH.radio, "Play and record", () => { player.playFrom([track], 0); startRecording(); });
    separator();
    if (!state.playlists.length) add(GLYPH.plus, "New playlist with this track", () => createPlaylist("Playlist 1", [track]));
    state.playlists.forEach((playlist) => add(GLYPH.list, "Add to \u201c" + playlist.name + "\u201d", () => addToPlaylist(playlist, track)));
    if (state.playlists.length) add(GLYPH.plus, "New playlist with this track", () => createPlaylist("Playlist " + (state.playlists.length + 1), [track]));
    menu.hidden = false;
    const box = anchor.getBoundingClientRect();
    const width = menu.offsetWidth, height = menu.offsetHeight;
    menu.style.left = Math.max(8, Math.min(window.innerWidth - width - 8, box.right - width)) + "px";
    menu.style.top = (box.bottom + height + 8 < window.innerHeight ? box.bottom + 4 : Math.max(8, box.top - height - 4)) + "px";
    menu.querySelector("button").focus();
  }
  function closeTrackMenu() {
    const menu = $("trackMenu");
    if (menu.hidden) return;
    menu.hidden = true;
    if (menuReturnFocus && document.contains(menuReturnFocus)) menuReturnFocus.focus();
  }
  function wireMenu() {
    const menu = $("trackMenu");
    menu.addEventListener("keydown", (event) => {
      const items = Array.from(menu.querySelectorAll("button"));
      const at = items.indexOf(document.activeElement);
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        items[(at + (event.key === "ArrowDown" ? 1 : items.length - 1)) % items.length].focus();
      } else if (event.key === "Escape" || event.key === "Tab") {
        event.preventDefault();
        closeTrackMenu();
      }
    });
    document.addEventListener("pointerdown", (event) => { if (!menu.hidden && !menu.contains(event.target)) closeTrackMenu(); });
  }

  // ---------------------------------------------------------------- library and playlists

  // Stored lists hold their own copies, so editing one list never changes another.
  const storable = (t) => Object.assign({}, t);

  function addToLibrary(tracks) {
    const known = new Set(state.library.map(trackKey));
    const fresh = tracks.filter((t) => !known.has(trackKey(t))).map(storable);
    if (!fresh.length) { showInfo("Already in your library."); return Promise.resolve(); }
    state.library = state.library.concat(fresh);
    lists.library.setItems(state.library);
    return saveSection("library").then(() => showInfo(fresh.length === 1 ? "Added \u201c" + trackTitle(fresh[0]) + "\u201d to your library."
      : "Added " + fresh.length + " tracks to your library.")).catch(() => {});
  }
  function removeFromLibrary(track) {
    state.library = state.library.filter((t) => trackKey(t) !== trackKey(track));
    lists.library.setItems(state.library);
    saveSection("library").then(() => showInfo("Removed from your library.")).catch(() => {});
  }

  const newId = () => "pl-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2, 7);

  function createPlaylist(name, tracks) {
    const playlist = { id: newId(), name: name.trim().slice(0, 80) || "Playlist", tracks: (tracks || []).map(storable), createdAt: new Date().toISOString() };
    state.playlists = state.playlists.concat([playlist]);
    ui.openPlaylist = playlist.id;
    renderPlaylists();
    return saveSection("playlists").then(() => showInfo("Playlist \u201c" + playlist.name + "\u201d created.")).catch(() => {});
  }
  function addToPlaylist(playlist, track) {
    playlist.tracks = (playlist.tracks || []).concat([storable(track)]);
    renderPlaylists();
    saveSection("playlists").then(() => showInfo("Added to \u201c" + playlist.name + "\u201d.")).catch(() => {});
  }
  const findPlaylist = (id) => state.playlists.find((p) => p.id === id);

  function renderPlaylists() {
    const index = $("playlistIndex");
    index.textContent = "";
    state.playlists.forEach((playlist) => {
      if (!Array.isArray(playlist.tracks)) playlist.tracks = [];
      if (!playlist.id) playlist.id = newId();
      const li = document.createElement("li");
      const b = textButton(GLYPH.list, String(playlist.name || "Playlist") + " (" + playlist.tracks.length + ")", () => {
        ui.openPlaylist = playlist.id;
        renderPlaylists();
      }, "chip");
      b.setAttribute("aria-pressed", String(playlist.id === ui.openPlaylist));
      li.append(b);
      index.append(li);
    });
    if (!findPlaylist(ui.openPlaylist)) ui.openPlaylist = state.playlists.length ? state.playlists[0].id : "";
    renderPlaylistDetail();
  }

  function renderPlaylistDetail() {
    const host = $("playlistDetail");
    const playlist = findPlaylist(ui.openPlaylist);
    host.textContent = "";
    if (!playlist) {
      const p = document.createElement("p");
      p.className = "muted";
      p.textContent = "No playlists yet. Name one above, then add tracks from any list with the \u22ee button.";
      host.append(p);
      lists.playlist.setItems([]);
      return;
    }
    const head = document.createElement("div");
    head.className = "actions";
    const title = document.createElement("h2");
    title.textContent = playlist.name;
    title.style.margin = "0";
    head.append(title,
      textButton(GLYPH.play, "Play", () => { if (playlist.tracks.length) player.playFrom(playlist.tracks, 0); else showInfo("This playlist is empty."); }, "primary"),
      textButton("\uf040", "Rename", () => startRename(playlist, head)),
      textButton(GLYPH.trash, "Delete", () => deletePlaylist(playlist)));
    host.append(head, playlistListElement);
    lists.playlist.setItems(playlist.tracks, "This playlist is empty. Add tracks with the \u22ee button on any track.");
  }

  function startRename(playlist, head) {
    const form = document.createElement("form");
    form.className = "inline-form";
    const input = document.createElement("input");
    input.type = "text";
    input.value = playlist.name;
    input.maxLength = 80;
    input.required = true;
    input.setAttribute("aria-label", "Playlist name");
    const save = document.createElement("button");
    save.type = "submit";
    save.className = "btn primary";
    save.textContent = "Save name";
    form.append(input, save);
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      const name = input.value.trim();
      if (!name) return;
      playlist.name = name.slice(0, 80);
      renderPlaylists();
      saveSection("playlists").then(() => showInfo("Playlist renamed.")).catch(() => {});
    });
    input.addEventListener("keydown", (event) => { if (event.key === "Escape") renderPlaylistDetail(); });
    head.replaceWith(form);
    input.focus();
    input.select();
  }

  function deletePlaylist(playlist) {
    if (!window.confirm("Delete the playlist \u201c" + playlist.name + "\u201d? The tracks themselves stay.")) return;
    state.playlists = state.playlists.filter((p) => p !== playlist);
    renderPlaylists();
    saveSection("playlists").then(() => showInfo("Playlist deleted.")).catch(() => {});
  }

  function movePlaylistTrack(playlist, index, delta) {
    const to = index + delta;
    if (to < 0 || to >= playlist.tracks.length) return;
    const tracks = playlist.tracks.slice();
    [tracks[index], tracks[to]] = [tracks[to], tracks[index]];
    playlist.tracks = tracks;
    lists.playlist.setItems(playlist.tracks);
    lists.playlist.focusIndex(to);
    const row = lists.playlist.rows.get(to);
    const same = row && row.querySelector(delta < 0 ? ".move-up" : ".move-down");
    if (same) same.focus();
    saveSection("playlists").catch(() => {});
  }

  function playlistButtons(track, index) {
    const playlist = findPlaylist(ui.openPlaylist);
    const title = trackTitle(track);
    return [
      iconButton(GLYPH.up, "Move " + title + " up", () => movePlaylistTrack(playlist, index, -1), "move-up"),
      iconButton(GLYPH.down, "Move " + title + " down", () => movePlaylistTrack(playlist, index, 1), "move-down"),
      iconButton(GLYPH.remove, "Remove " + title + " from the playlist", () => {
        playlist.tracks = playlist.tracks.filter((_, i) => i !== index);
        renderPlaylists();
        saveSection("playlists").catch(() => {});
      }),
    ];
  }

  // ---------------------------------------------------------------- search

  let searchTimer = 0;
  let searchController = null;
  function onSearchInput() {
    const query = $("search").value.trim();
    clearTimeout(searchTimer);
    if (!query) {
      if (searchController) searchController.abort();
      if (ui.view === "search") showView(ui.lastView || "browse");
      return;
    }
    if (ui.view !== "search") showView("search", true);
    $("searchInfo").textContent = "Searching\u2026";
    searchTimer = setTimeout(() => runSearch(query), SEARCH_DELAY_MS);
  }
  async function runSearch(query) {
    if (searchController) searchController.abort();
    const controller = new AbortController();
    searchController = controller;
    try {
      const data = await api("/api/music/search?q=" + encodeURIComponent(query) + "&limit=100", { signal: controller.signal });
      if (controller !== searchController) return;
      const tracks = Array.isArray(data.tracks) ? data.tracks : [];
      $("searchInfo").textContent = tracks.length ? tracks.length + (tracks.length === 100 ? "+" : "") + " tracks match \u201c" + query + "\u201d" : "";
      lists.search.setItems(tracks, "No tracks match \u201c" + query + "\u201d.");
    } catch (error) {
      if (error.name === "AbortError" || controller !== searchController) return;
      $("searchInfo").textContent = "";
      lists.search.setItems([], "Search failed: " + error.message);
      showError("Search failed: " + error.message);
    }
  }

  // ---------------------------------------------------------------- browse

  function renderBrowse() {
    const categories = new Map();
    for (const t of state.catalog) {
      const c = t && typeof t.category === "string" ? t.category.trim() : "";
      if (c && categories.size < 12) categories.set(c.toLowerCase(), c);
    }
    const chips = $("categoryChips");
    chips.textContent = "";
    const names = [["", "All"]].concat(Array.from(categories.entries()));
    if (names.length > 2) {
      for (const [key, label] of names) {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "chip";
        b.textContent = label;
        b.setAttribute("aria-pressed", String(ui.category === key));
        b.addEventListener("click", () => { ui.category = key; renderBrowse(); });
        chips.append(b);
      }
    }
    const items = ui.category ? state.catalog.filter((t) => t && String(t.category || "").toLowerCase() === ui.category) : state.catalog;
    lists.browse.setItems(items, "The catalogue is empty. Scan a folder under \u201cThis computer\u201d or import files under \u201cOffline\u201d.");
    $("browseTitle").textContent = "Browse \u00b7 " + items.length.toLocaleString() + " tracks";
  }

  // ---------------------------------------------------------------- this computer

  async function pickFolder() {
    const button = $("pickFolderBtn");
    button.disabled = true;
    try {
      const data = await api("/api/media/pick-folder", { body: {}, accept: (d) => d.cancelled === true });
      if (data.cancelled || !data.folder) { showInfo("No folder was chosen."); return; }
      $("folderInput").value = data.folder;
      await scanFolder();
    } catch (error) {
      showError("Could not open the folder chooser: " + error.message);
    } finally {
      button.disabled = false;
    }
  }

  async function scanFolder() {
    const folder = $("folderInput").value.trim();
    $("scanInfo").textContent = "Scanning " + (folder || "your Music folder") + "\u2026";
    $("scanBtn").disabled = true;
    try {
      const data = await postJson("/api/media/scan-folder", { folder });
      ui.scanned = Array.isArray(data.tracks) ? data.tracks : [];
      $("scanInfo").textContent = ui.scanned.length.toLocaleString() + " tracks found in " + (data.folder || folder) +
        (ui.scanned.length >= 800 ? " (the first 800)" : "");
      lists.computer.setItems(ui.scanned, "No audio files were found in that folder.");
      $("scanAddAll").disabled = !ui.scanned.length;
      if (data.folder && data.folder !== state.settings.musicFolder) saveSettings({ musicFolder: data.folder });
    } catch (error) {
      $("scanInfo").textContent = "The scan did not finish.";
      lists.computer.setItems([], "Nothing scanned yet.");
      showError("Could not scan the folder: " + error.message);
    } finally {
      $("scanBtn").disabled = false;
    }
  }

  // ---------------------------------------------------------------- offline files

  function offlineTrack(file) {
    const name = String(file.fileName || "");
    const stem = name.replace(/\.[^.]+$/, "");
    const recording = /^rec_/.test(name);
    return {
      id: "offline:" + name, title: stem.replace(/^rec_/, "").replace(/_/g, " ") || name,
      artist: recording ? "Radio recording" : "Offline file",
      album: formatBytes(file.sizeBytes) + (file.modifiedAt ? " \u00b7 " + file.modifiedAt : ""),
      localUrl: String(file.localUrl || "/api/media/file/" + encodeURIComponent(name)),
      fileName: name, sizeBytes: Number(file.sizeBytes) || 0, source: "offline", category: "Offline",
    };
  }

  async function loadOffline(quiet) {
    try {
      const data = await api("/api/media/files");
      const files = Array.isArray(data.files) ? data.files : [];
      ui.offline = files.map(offlineTrack);
      $("offlineTotal").textContent = files.length + (files.length === 1 ? " file \u00b7 " : " files \u00b7 ") + formatBytes(data.totalBytes) + " in total";
      lists.offline.setItems(ui.offline, "No offline files yet. Import audio files, save a track offline, or record a station.");
    } catch (error) {
      $("offlineTotal").textContent = "";
      lists.offline.setItems([], "Offline files are not available: " + error.message);
      if (!quiet) showError("Could not list offline files: " + error.message);
    }
  }

  async function deleteOffline(track) {
    if (!window.confirm("Delete the offline file \u201c" + track.fileName + "\u201d from this computer?")) return;
    try {
      await api("/api/media/file/" + encodeURIComponent(track.fileName), { method: "DELETE" });
      showInfo("Deleted \u201c" + track.fileName + "\u201d.");
    } catch (error) {
      showError("Could not delete the file: " + error.message);
    }
    loadOffline(true);
  }

  function readAsBase64(file) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
      reader.onerror = () => reject(new Error("The file could not be read from this device."));
      reader.readAsDataURL(file);
    });
  }

  async function importFiles(files) {
    for (const file of Array.from(files)) {
      const note = showInfo("Importing \u201c" + file.name + "\u201d\u2026", 60000);
      try {
        const dataBase64 = await readAsBase64(file);
        const data = await postJson("/api/media/upload", { dataBase64, fileName: file.name });
        showInfo("Imported \u201c" + data.fileName + "\u201d (" + formatBytes(data.sizeBytes) + ").");
      } catch (error) {
        showError("Could not import \u201c" + file.name + "\u201d: " + error.message);
      } finally {
        note.remove();
      }
    }
    $("importInput").value = "";
    loadOffline(true);
  }

  function extensionOf(url) {
    const match = /\.([a-z0-9]{2,5})(?:[?#]|$)/i.exec(String(url));
    return match ? match[1].toLowerCase() : "mp3";
  }

  async function saveOffline(track) {
    const note = showInfo("Saving \u201c" + trackTitle(track) + "\u201d for offline play\u2026", 250000);
    try {
      const data = await postJson("/api/media/download", {
        url: track.url, ext: extensionOf(track.url), id: trackTitle(track), fileName: trackTitle(track),
      });
      showInfo("Saved offline as \u201c" + data.fileName + "\u201d (" + formatBytes(data.sizeBytes) + "). Find it under Offline.");
      loadOffline(true);
    } catch (error) {
      showError("Could not save \u201c" + trackTitle(track) + "\u201d offline: " + error.message);
    } finally {
      note.remove();
    }
  }

  // ---------------------------------------------------------------- radio and recording

  function renderRadio() {
    const seen = new Set();
    const stations = state.library.concat(state.catalog).filter((t) => {
      if (!t || !isLive(t) || seen.has(trackKey(t))) return false;
      seen.add(trackKey(t));
      return true;
    });
    lists.radio.setItems(stations, "No stations yet. Type a station\u2019s stream address above to listen.");
  }

  function playAddress(event) {
    event.preventDefault();
    const url = $("radioUrl").value.trim();
    if (!isWebUrl(url)) { showError("Type a station address that starts with http:// or https://."); return; }
    let host = url;
    try { host = new URL(url).host; } catch (ignored) { /* keep the address as the label */ }
    player.playFrom([{ id: "radio:" + url, title: host, artist: "Live radio", url, category: "Radio", live: true }], 0);
  }

  let recordPoll = 0;
  async function startRecording() {
    const track = player.current;
    if (!track || !isLive(track) || !isWebUrl(track.url)) {
      showError("Start playing a live station first before recording.");
      return;
    }
    try {
      const data = await postJson("/api/media/record/start", { url: track.url.trim(), station: trackTitle(track), ext: "mp3" });
      showInfo("Recording \u201c" + data.station + "\u201d to " + data.fileName + ".");
      showRecording(true, "Recording \u201c" + data.station + "\u201d\u2026");
      pollRecording();
    } catch (error) {
      showError("Could not start recording: " + error.message);
    }
  }

  async function stopRecording() {
    clearTimeout(recordPoll);
    try {
      const data = await postJson("/api/media/record/stop", {});
      showInfo("Recording saved: " + data.fileName + " (" + formatBytes(data.sizeBytes) + ", " + formatTime(data.durationSecs) + "). Find it under Offline.", 9000);
      showRecording(false, "Saved " + data.fileName + ". It is listed under Offline.");
    } catch (error) {
      showRecording(false, "Not recording.");
      showError("Recording stopped: " + error.message);
    }
    loadOffline(true);
  }

  async function pollRecording() {
    clearTimeout(recordPoll);
    try {
      const data = await api("/api/media/record/status");
      if (data.recording) {
        showRecording(true, "Recording \u201c" + data.station + "\u201d \u00b7 " + formatTime(data.durationSecs) + " \u00b7 " + formatBytes(data.sizeBytes));
        recordPoll = setTimeout(pollRecording, 1000);
      } else if (data.fileName) {
        showRecording(false, "The recording of \u201c" + data.station + "\u201d ended by itself. Press Record to keep a new one.");
      } else {
        showRecording(false, "");
      }
    } catch (error) {
      showRecording(false, "Recording is not available: " + error.message);
    }
  }

  function showRecording(on, text) {
    const button = $("recordBtn");
    button.setAttribute("aria-pressed", String(on));
    button.lastElementChild.textContent = on ? "Stop recording" : "Record";
    ui.recording = on;
    if (text) $("recordStatus").textContent = text;
    else if (!on) $("recordStatus").textContent = "Play a station, then record it to your offline files.";
  }

  // ---------------------------------------------------------------- feeds

  const feeds = () => (Array.isArray(state.settings.feeds) ? state.settings.feeds.filter((f) => f && isWebUrl(f.url)) : []);

  function renderFeedChips() {
    const host = $("feedChips");
    host.textContent = "";
    for (const feed of feeds()) {
      const li = document.createElement("li");
      li.className = "chip";
      const open = document.createElement("button");
      open.type = "button";
      open.className = "x";
      const label = document.createElement("span");
      label.className = "label";
      label.textContent = feed.title || feed.url;
      open.append(label);
      open.setAttribute("aria-pressed", String(ui.activeFeed === feed.url));
      open.addEventListener("click", () => loadFeed(feed.url));
      li.classList.toggle("active", ui.activeFeed === feed.url);
      li.append(open, iconButton(GLYPH.remove, "Remove feed " + (feed.title || feed.url), () => removeFeed(feed.url), "x"));
      host.append(li);
    }
  }

  async function fetchFeedText(url) {
    let response;
    try {
      response = await fetch("/api/media/fetch?url=" + encodeURIComponent(url), { cache: "no-store" });
    } catch (error) {
      throw new Error("The music engine cannot be reached.");
    }
    const text = await response.text();
    if (response.ok) return { text, type: response.headers.get("Content-Type") || "" };
    let message = statusText(response.status);
    try { const data = JSON.parse(text); if (data && data.error) message = data.error; } catch (ignored) { /* not JSON */ }
    throw new Error(message);
  }

  // Reads RSS, Atom, JSON Feed or a plain JSON list of tracks into playable episodes.
  function parseFeed(text, feedUrl) {
    const trimmed = text.trim();
    if (trimmed.startsWith("<")) {
      const doc = new DOMParser().parseFromString(trimmed, "application/xml");
      if (doc.querySelector("parsererror")) throw new Error("That address did not give a readable RSS feed.");
      const channelTitle = (doc.querySelector("channel > title, feed > title") || {}).textContent || "";
      const channelImage = doc.querySelector("channel > image > url");
      const itunesImage = Array.from(doc.getElementsByTagName("*")).find((n) => n.localName === "image" && n.getAttribute("href"));
      const image = channelImage ? channelImage.textContent.trim() : itunesImage ? itunesImage.getAttribute("href") : "";
      const items = Array.from(doc.querySelectorAll("item, entry")).map((item) => {
        const enclosure = item.querySelector("enclosure[url]") || item.querySelector("link[rel='enclosure'][href]");
        const url = enclosure ? (enclosure.getAttribute("url") || enclosure.getAttribute("href")) : "";
        const date = item.querySelector("pubDate, published, updated");
        return {
          id: "feed:" + url, title: ((item.querySelector("title") || {}).textContent || "").trim() || "Episode",
          artist: channelTitle.trim() || "Online feed", album: date ? date.textContent.trim().slice(0, 16) : "",
          url, artwork: image || "", category: "Podcast",
        };
      }).filter((t) => isWebUrl(t.url));
      return { title: channelTitle.trim(), episodes: items };
    }
    let data;
    try { data = JSON.parse(trimmed); } catch (error) { throw new Error("That address did not give an RSS or JSON feed."); }
    const list = Array.isArray(data) ? data : (data.items || data.episodes || data.tracks || []);
    const feedTitle = Array.isArray(data) ? "" : String(data.title || data.name || "");
    const episodes = (Array.isArray(list) ? list : []).map((item) => {
      if (!item || typeof item !== "object") return null;
      const attachment = Array.isArray(item.attachments) && item.attachments[0] ? item.attachments[0].url : "";
      const url = String(item.url && /\.(mp3|m4a|aac|ogg|opus|wav|flac|webm)(\?|$)/i.test(item.url) ? item.url
        : attachment || item.audio || item.enclosure || item.stream || item.url || "");
      return {
        id: "feed:" + url, title: String(item.title || item.name || "Episode"), artist: String(item.artist || item.author && item.author.name || feedTitle || "Online feed"),
        album: String(item.album || item.date_published || "").slice(0, 16), url,
        artwork: String(item.artwork || item.image || item.banner_image || data.icon || ""), category: item.live ? "Radio" : "Podcast",
      };
    }).filter((t) => t && isWebUrl(t.url));
    return { title: feedTitle || new URL(feedUrl).host, episodes };
  }

  async function loadFeed(url) {
    ui.activeFeed = url;
    renderFeedChips();
    lists.feed.setItems([], "Loading the feed\u2026");
    try {
      const { text } = await fetchFeedText(url);
      const parsed = parseFeed(text, url);
      ui.feedEpisodes = parsed.episodes;
      lists.feed.setItems(parsed.episodes, "This feed has no playable episodes.");
      return parsed;
    } catch (error) {
      lists.feed.setItems([], "Could not load this feed: " + error.message);
      showError("Could not load the feed: " + error.message);
      return null;
    }
  }

  async function addFeed(event) {
    event.preventDefault();
    const url = $("feedUrl").value.trim();
    if (!isWebUrl(url)) { showError("Please enter a valid web address starting with http:// or https://."); return; }
    if (feeds().some((f) => f.url === url)) { loadFeed(url); return; }
    const parsed = await loadFeed(url);
    if (!parsed) return;
    $("feedUrl").value = "";
    saveSettings({ feeds: feeds().concat([{ url, title: parsed.title || url }]) });
    renderFeedChips();
    showInfo("Feed added: " + parsed.episodes.length + " episodes.");
  }

  function removeFeed(url) {
    saveSettings({ feeds: feeds().filter((f) => f.url !== url) });
    if (ui.activeFeed === url) { ui.activeFeed = ""; lists.feed.setItems([], "Choose a feed above."); }
    renderFeedChips();
  }

  // ---------------------------------------------------------------- sound and display settings

  function buildEqualiser() {
    const host = $("eqBands");
    EQ_FREQUENCIES.forEach((frequency, i) => {
      const label = frequency >= 1000 ? frequency / 1000 + "k" : String(frequency);
      const band = document.createElement("div");
      band.className = "eq-band";
      const out = document.createElement("output");
      const input = document.createElement("input");
      input.type = "range";
      input.min = "-12";
      input.max = "12";
      input.step = "1";
      input.id = "eqBand" + i;
      input.setAttribute("aria-label", label + " hertz band");
      input.addEventListener("input", () => {
        const bands = EQ_FREQUENCIES.map((_, k) => numberOr((state.settings.eqBands || [])[k], 0));
        bands[i] = Number(input.value);
        saveSettings({ eqBands: bands, eqPreset: "custom" });
        applyEqualiser();
        showSettings();
      });
      const caption = document.createElement("span");
      caption.textContent = label;
      band.append(out, input, caption);
      host.append(band);
    });
  }

  async function applyPreset(name) {
    try {
      await flushSettings();
      await postJson("/api/preset", { preset: name });
      const data = await api("/api/state");
      const s = data.settings || {};
      for (const key of ["eqPreset", "eqBands", "bassBoost", "preamp"]) state.settings[key] = s[key];
      applyEqualiser();
      showInfo("Equaliser preset: " + $("presetSelect").selectedOptions[0].textContent + ".");
    } catch (error) {
      showError("Could not apply the preset: " + error.message);
    }
    showSettings();
  }

  function applyTheme() {
    const theme = ["light", "dark"].includes(state.settings.theme) ? state.settings.theme : "system";
    document.documentElement.dataset.theme = theme;
    $("themeBtn").setAttribute("aria-label", "Theme: " + theme + ". Change theme");
    $("themeBtn").title = "Theme: " + theme;
  }

  function wireSettings() {
    $("presetSelect").addEventListener("change", (event) => applyPreset(event.target.value));
    const slider = (id, key) => $(id).addEventListener("input", (event) => {
      saveSettings({ [key]: Number(event.target.value), eqPreset: "custom" });
      applyEqualiser();
      showSettings();
    });
    slider("bassBoost", "bassBoost");
    slider("preamp", "preamp");
    $("crossfade").addEventListener("input", (event) => { saveSettings({ crossfadeSecs: Number(event.target.value) }); showSettings(); });
    $("speed").addEventListener("change", (event) => {
      saveSettings({ playbackSpeed: Number(event.target.value) });
      if (player.active && !isLive(player.current)) player.active.el.playbackRate = Number(event.target.value);
    });
    $("vizStyle").addEventListener("change", (event) => saveSettings({ visualizerStyle: event.target.value }));
    $("themeSelect").addEventListener("change", (event) => { saveSettings({ theme: event.target.value }); applyTheme(); });
    $("themeBtn").addEventListener("click", () => {
      const themes = ["system", "light", "dark"];
      saveSettings({ theme: themes[(themes.indexOf(state.settings.theme) + 1) % themes.length] });
      applyTheme();
      showSettings();
    });
  }

  // Puts every stored preference into its control.
  function showSettings() {
    const s = state.settings;
    const preset = PRESET_NAMES.includes(s.eqPreset) ? s.eqPreset : "custom";
    $("presetSelect").value = preset;
    $("presetSelect").querySelector("[value='custom']").hidden = preset !== "custom";
    const bands = Array.isArray(s.eqBands) ? s.eqBands : [];
    EQ_FREQUENCIES.forEach((_, i) => {
      const input = $("eqBand" + i);
      const value = numberOr(bands[i], 0);
      input.value = String(value);
      input.setAttribute("aria-valuetext", (value > 0 ? "+" : "") + value + " decibels");
      input.previousElementSibling.textContent = (value > 0 ? "+" : "") + value;
    });
    $("bassBoost").value = String(numberOr(s.bassBoost, 0));
    $("bassBoostOut").textContent = numberOr(s.bassBoost, 0) + " dB";
    $("preamp").value = String(numberOr(s.preamp, 0));
    $("preampOut").textContent = numberOr(s.preamp, 0) + " dB";
    $("crossfade").value = String(numberOr(s.crossfadeSecs, 0));
    $("crossfadeOut").textContent = numberOr(s.crossfadeSecs, 0) ? numberOr(s.crossfadeSecs, 0) + " s" : "off";
    const speed = String(numberOr(s.playbackSpeed, 1));
    if (!Array.from($("speed").options).some((o) => o.value === speed)) $("speed").append(new Option(speed + "\u00d7", speed));
    $("speed").value = speed;
    $("vizStyle").value = ["bars", "wave", "circle", "off"].includes(s.visualizerStyle) ? s.visualizerStyle : "bars";
    $("themeSelect").value = ["light", "dark"].includes(s.theme) ? s.theme : "system";
    $("shuffleBtn").setAttribute("aria-pressed", String(!!s.shuffle));
    const repeat = ["all", "one"].includes(s.repeatMode) ? s.repeatMode : "off";
    $("repeatBtn").dataset.mode = repeat;
    $("repeatBtn").setAttribute("aria-label", "Repeat: " + repeat);
    $("repeatBtn").querySelector(".badge").textContent = repeat === "one" ? "1" : "";
    $("folderInput").placeholder = s.musicFolder ? String(s.musicFolder) : $("folderInput").placeholder;
    if (!$("folderInput").value && s.musicFolder) $("folderInput").value = String(s.musicFolder);
    applyTheme();
    showVolume();
  }

  // ---------------------------------------------------------------- views and keyboard

  const VIEWS = ["search", "browse", "library", "playlists", "recent", "computer", "offline", "radio", "feeds", "sound", "workspace"];
  function showView(name, fromSearch) {
    if (!VIEWS.includes(name)) name = "browse";
    if (name !== "search") ui.lastView = name;
    ui.view = name;
    for (const view of VIEWS) $("view-" + view).hidden = view !== name;
    document.querySelectorAll("#navList a").forEach((a) => {
      if (a.dataset.view === name) a.setAttribute("aria-current", "page"); else a.removeAttribute("aria-current");
    });
    if (name === "offline") loadOffline(true);
    if (name === "radio") { renderRadio(); pollRecording(); }
    if (name !== "search" && !fromSearch && location.hash !== "#" + name) history.replaceState(null, "", "#" + name);
    const list = { search: lists.search, browse: lists.browse, library: lists.library, recent: lists.recent, computer: lists.computer,
      offline: lists.offline, radio: lists.radio, feeds: lists.feed, playlists: lists.playlist }[name];
    if (list) list.schedule();
  }

  function currentListItems() {
    const list = { search: lists.search, browse: lists.browse, library: lists.library, recent: lists.recent, computer: lists.computer,
      offline: lists.offline, radio: lists.radio, feeds: lists.feed, playlists: lists.playlist }[ui.view];
    return list ? list.items : [];
  }

  function onKeyDown(event) {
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

  // ---------------------------------------------------------------- start-up

  const playlistListElement = document.createElement("div");
  playlistListElement.className = "vlist";
  playlistListElement.id = "playlistTracks";
  playlistListElement.setAttribute("aria-label", "Playlist tracks");

  const lists = {
    search: new VirtualList($("searchList"), { renderRow: trackRow() }),
    browse: new VirtualList($("browseList"), { renderRow: trackRow(), emptyText: "Loading the catalogue\u2026" }),
    library: new VirtualList($("libraryList"), { renderRow: trackRow(), emptyText: "Your library is empty. Add tracks with the \u22ee button." }),
    recent: new VirtualList($("recentList"), { renderRow: trackRow(), emptyText: "Nothing played yet." }),
    computer: new VirtualList($("computerList"), { renderRow: trackRow(), emptyText: "Nothing scanned yet." }),
    offline: new VirtualList($("offlineList"), {
      renderRow: trackRow(null, (track) => [iconButton(GLYPH.trash, "Delete " + track.fileName, () => deleteOffline(track))]),
      emptyText: "Loading offline files\u2026",
    }),
    radio: new VirtualList($("radioList"), { renderRow: trackRow() }),
    feed: new VirtualList($("feedList"), { renderRow: trackRow(), emptyText: "Add a feed address above, or choose one of your feeds." }),
    playlist: new VirtualList(playlistListElement, { renderRow: trackRow(null, playlistButtons) }),
  };

  async function loadState() {
    try {
      const data = await api("/api/state");
      state.settings = data.settings && typeof data.settings === "object" && !Array.isArray(data.settings) ? data.settings : {};
      state.catalog = Array.isArray(data.catalog) ? data.catalog : [];
      state.library = Array.isArray(data.library) ? data.library : [];
      state.playlists = Array.isArray(data.playlists) ? data.playlists.filter((p) => p && typeof p === "object") : [];
      state.lyrics = data.lyrics && typeof data.lyrics === "object" && !Array.isArray(data.lyrics) ? data.lyrics : {};
      state.recent = Array.isArray(data.recent) ? data.recent : [];
    } catch (error) {
      showError("Could not load your music: " + error.message);
      lists.browse.setItems([], "Could not load your music: " + error.message);
      return false;
    }
    showSettings();
    applyEqualiser();
    applyVolume();
    renderBrowse();
    lists.library.setItems(state.library);
    lists.recent.setItems(state.recent);
    renderPlaylists();
    renderFeedChips();
    renderRadio();
    document.body.dataset.ready = "true";
    return true;
  }

  function start() {
    buildEqualiser();
    wireTransport();
    wireSettings();
    wireMenu();
    wireMediaSession();
    $("search").addEventListener("input", onSearchInput);
    $("searchForm").addEventListener("submit", (event) => { event.preventDefault(); clearTimeout(searchTimer); const q = $("search").value.trim(); if (q) runSearch(q); });
    $("newPlaylistForm").addEventListener("submit", (event) => {
      event.preventDefault();
      const name = $("newPlaylistName").value.trim();
      if (!name) return;
      $("newPlaylistName").value = "";
      createPlaylist(name, []);
    });
    $("libraryPlayAll").addEventListener("click", () => { if (state.library.length) player.playFrom(state.library, 0); else showInfo("Your library is empty."); });
    $("recentClear").addEventListener("click", () => { state.recent = []; lists.recent.setItems([]); saveSection("recent").catch(() => {}); });
    $("scanForm").addEventListener("submit", (event) => { event.preventDefault(); scanFolder(); });
    $("pickFolderBtn").addEventListener("click", pickFolder);
    $("scanAddAll").addEventListener("click", () => addToLibrary(ui.scanned));
    $("importInput").addEventListener("change", (event) => importFiles(event.target.files));
    $("offlineRefresh").addEventListener("click", () => loadOffline(false));
    $("radioForm").addEventListener("submit", playAddress);
    $("recordBtn").addEventListener("click", () => (ui.recording ? stopRecording() : startRecording()));
    $("feedForm").addEventListener("submit", addFeed);
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("hashchange", () => showView(location.hash.slice(1)));
    document.querySelectorAll("#navList a").forEach((a) => a.addEventListener("click", (event) => {
      event.preventDefault();
      if ($("search").value) { $("search").value = ""; }
      showView(a.dataset.view);
      $("main").focus({ preventScroll: true });
    }));
    showView(location.hash.slice(1) || "browse");
    lists.computer.setItems([], "Nothing scanned yet.");
    lists.feed.setItems([], "Add a feed address above, or choose one of your feeds.");
    loadState();
  }

  // A small door for later screens (the workspace) to add themselves to the navigation.
  window.OrvanePlayer = {
    workspaceHost: () => $("workspaceHost"),
    showView,
    play: (track) => player.playFrom([track], 0),
    showError,
    showInfo,
    api,
  };

  start();
})();
