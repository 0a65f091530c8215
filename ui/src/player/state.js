// The player's data as the engine stores it, the screen state of this page, and the saves
// that send changes back to the engine.

import { api, postJson } from "../lib/api.js";
import { showError } from "../lib/toasts.js";

export const RECENT_LIMIT = 100;
export const EQ_FREQUENCIES = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
export const PRESET_NAMES = ["flat", "bass_boost", "acoustic", "gospel_vocal", "pop", "afrobeats", "rock", "classical", "late_night"];
const SETTINGS_DELAY_MS = 350;

export const state = { settings: {}, catalog: [], library: [], playlists: [], lyrics: {}, recent: [] };
export const ui = { view: "browse", lastView: "browse", category: "", openPlaylist: "", scanned: [], offline: [], feedEpisodes: [], activeFeed: "" };
// The virtual lists of the screens, created at start-up (see main.js).
export const lists = {};

// How each screen redraws a section (filled in by main.js), so that an edit the engine refused
// can be taken back on screen: the section is read again and shown as the engine keeps it.
export const sectionViews = {};
async function takeBack(name) {
  try {
    const data = await api("/api/state");
    if (data[name] === undefined || !sectionViews[name]) return;
    if (name === "settings") Object.assign(state.settings, data.settings); else state[name] = data[name];
    sectionViews[name]();
  } catch (ignored) { /* the engine cannot be reached: the screen stays as it is */ }
}

// Sections are saved whole; saves of one section run one after another so the last one wins.
const sectionSaves = {};
export function saveSection(name) {
  const previous = sectionSaves[name] || Promise.resolve();
  const next = previous.catch(() => {}).then(() => postJson("/api/state/put", { section: name, value: state[name] }));
  sectionSaves[name] = next;
  return next.catch((error) => {
    showError("Could not save your " + sectionLabel(name) + ": " + error.message);
    if (sectionSaves[name] === next) takeBack(name);
    throw error;
  });
}
function sectionLabel(name) {
  return { library: "library", playlists: "playlists", lyrics: "lyrics", recent: "recently played list" }[name] || name;
}

// Preference changes are merged locally at once and sent together after a short pause.
let pendingSettings = {};
let settingsTimer = 0;
let settingsFlight = Promise.resolve();
export function saveSettings(patch, immediately) {
  Object.assign(state.settings, patch);
  Object.assign(pendingSettings, patch);
  clearTimeout(settingsTimer);
  if (immediately) return flushSettings();
  settingsTimer = setTimeout(flushSettings, SETTINGS_DELAY_MS);
  return settingsFlight;
}
export function flushSettings() {
  clearTimeout(settingsTimer);
  const patch = pendingSettings;
  pendingSettings = {};
  if (!Object.keys(patch).length) return settingsFlight;
  settingsFlight = settingsFlight.catch(() => {}).then(() => postJson("/api/settings", patch))
    .catch((error) => { showError("Could not save your preferences: " + error.message); takeBack("settings"); });
  return settingsFlight;
}
window.addEventListener("pagehide", flushSettings);
