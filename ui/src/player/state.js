// The player's data as the engine stores it, the screen state of this page, and the saves
// that send changes back to the engine.
//
// Several screens (a desktop and a phone) may edit the same sections at once. Every section
// carries the engine's revision; an edit is a function that makes the new value from a copy
// of the section, and a save names the revision its copy had. When another screen saved in
// between, the engine refuses the save and sends its copy back: the edit is made again on
// that copy and sent again, so both screens' edits are kept.

import { api, postJson } from "../lib/api.js";
import { deviceSettings, keepSettingsOnDevice, settingsKeptOnDevice, storeOnDevice } from "../lib/device-settings.js";
import { showError } from "../lib/toasts.js";

export const RECENT_LIMIT = 100;
export const EQ_FREQUENCIES = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
export const PRESET_NAMES = ["flat", "bass_boost", "acoustic", "gospel_vocal", "pop", "afrobeats", "rock", "classical", "late_night"];
const SECTION_NAMES = ["settings", "catalog", "library", "playlists", "lyrics", "recent"];
const SETTINGS_DELAY_MS = 350;
// Saves that keep meeting newer copies give up after this many tries.
const SAVE_ATTEMPTS = 8;

export const state = { settings: {}, catalog: [], library: [], playlists: [], lyrics: {}, recent: [] };
export const ui = { view: "browse", lastView: "browse", category: "", openPlaylist: "", scanned: [], offline: [], feedEpisodes: [], activeFeed: "" };
// The virtual lists of the screens, created at start-up (see main.js).
export const lists = {};

// Each section as the engine last confirmed it: { value, revision }.
const confirmed = {};
// Edits shown on this screen whose saves have not been confirmed yet, oldest first.
const pendingEdits = {};
const sectionSaves = {};
const redraws = {};

const isObject = (v) => !!v && typeof v === "object" && !Array.isArray(v);
function normalise(name, value) {
  if (name === "settings" || name === "lyrics") return isObject(value) ? value : {};
  if (name === "playlists") return Array.isArray(value) ? value.filter(isObject) : [];
  return Array.isArray(value) ? value : [];
}

// `redraw` runs whenever the section on screen changes: an edit made here, another screen's
// save, or an edit the engine refused.
export function onSectionChange(name, redraw) {
  (redraws[name] = redraws[name] || []).push(redraw);
}
function redraw(name) {
  for (const fn of redraws[name] || []) {
    try { fn(); } catch (error) { console.error(error); }
  }
}

// What this screen shows: the confirmed section with the edits still on their way applied.
// Nothing is redrawn when that is what the screen shows already (focus stays where it is).
function rebuild(name) {
  const before = state[name];
  let value = confirmed[name] ? confirmed[name].value : normalise(name, undefined);
  for (const edit of pendingEdits[name] || []) {
    const next = edit(value);
    if (next !== undefined) value = next;
  }
  if (name === "settings") value = Object.assign({}, value, onDevice(), settingsInFlight, pendingSettings);
  state[name] = value;
  if (value !== before && JSON.stringify(value) !== JSON.stringify(before)) redraw(name);
}

// Takes the engine's copy of a section when it is newer than the one this screen has.
function adopt(name, value, revision) {
  const known = confirmed[name];
  if (known && typeof revision === "number" && revision <= known.revision) return false;
  confirmed[name] = { value: normalise(name, value), revision: typeof revision === "number" ? revision : 0 };
  rebuild(name);
  return true;
}

// The answer of GET /api/state: every section and its revision.
export function loadSections(data) {
  const revisions = isObject(data.revisions) ? data.revisions : {};
  for (const name of SECTION_NAMES) {
    confirmed[name] = { value: normalise(name, data[name]), revision: Number(revisions[name]) || 0 };
    state[name] = confirmed[name].value;
  }
  state.settings = Object.assign({}, state.settings, onDevice());
}

// The preferences this browser keeps for a member who may not save them in the engine.
const onDevice = () => (settingsKeptOnDevice() ? deviceSettings() : {});
window.addEventListener("orvane:settings-place-changed", () => rebuild("settings"));
// A refusal for want of a right, not a fault: such saves stay on this device.
const isRefusedRight = (error) => !!(error && error.answer && error.answer.rbacDenied === true);

// Fetches a section again; calls for one section while a fetch runs are folded into one more.
const refreshes = {};
export function refreshSection(name) {
  const running = refreshes[name];
  if (running) {
    running.again = true;
    return running.done;
  }
  const entry = { again: false };
  entry.done = (async () => {
    try {
      do {
        entry.again = false;
        const answer = await api("/api/state/section?name=" + encodeURIComponent(name));
        adopt(name, answer.value, answer.revision);
      } while (entry.again);
    } finally {
      delete refreshes[name];
    }
  })();
  refreshes[name] = entry;
  return entry.done;
}

// Another screen (or this one) saved a section: fetch it when this screen's copy is older.
// While this screen's own save of the section is on its way, the news is most likely that
// save itself: it is looked at again once the save is answered.
const heardWhileSaving = {};
export function sectionChanged(name, revision) {
  if (!SECTION_NAMES.includes(name)) return;
  if (isSaving(name)) {
    heardWhileSaving[name] = Math.max(heardWhileSaving[name] || 0, revision);
    return;
  }
  const known = confirmed[name];
  if (known && revision <= known.revision) return;
  refreshSection(name).catch(() => { /* the next change or reconnection tries again */ });
}
const isSaving = (name) => (name === "settings" ? settingsSending : (pendingEdits[name] || []).length > 0);
function savesDone(name) {
  const heard = heardWhileSaving[name];
  delete heardWhileSaving[name];
  if (heard !== undefined) sectionChanged(name, heard);
}

const isStale = (error) => error && error.status === 409 && isObject(error.answer) && "value" in error.answer;

// Applies `edit` to the section at once and saves it. `edit(value)` returns the new value
// without changing `value`, or undefined when there is nothing to change; it may run again
// on a newer copy, so it must describe the change itself ("add this track if missing",
// "put this track at place 3"), not a step from what this screen happened to show.
export function editSection(name, edit) {
  const shown = edit(state[name]);
  if (shown === undefined) return Promise.resolve(false);
  state[name] = shown;
  (pendingEdits[name] = pendingEdits[name] || []).push(edit);
  redraw(name);
  const previous = sectionSaves[name] || Promise.resolve();
  const saved = previous.then(() => sendEdit(name, edit));
  sectionSaves[name] = saved.catch(() => {});
  return saved.then(() => true, (error) => {
    // Playing adds to the recently played list; a member who may not save it plays on quietly.
    if (!(name === "recent" && isRefusedRight(error))) showError("Could not save your " + sectionLabel(name) + ": " + error.message);
    throw error;
  });
}

async function sendEdit(name, edit) {
  let refused = false;
  try {
    for (let attempt = 1; ; attempt++) {
      const base = confirmed[name] || { value: normalise(name, undefined), revision: 0 };
      const value = edit(base.value);
      if (value === undefined) return;  // the newer copy already has it
      try {
        const answer = await postJson("/api/state/put", { section: name, value, ifRevision: base.revision });
        const revision = answer.revisions && answer.revisions[name];
        if (!confirmed[name] || confirmed[name] === base || revision > confirmed[name].revision) confirmed[name] = { value, revision };
        return;
      } catch (error) {
        if (!isStale(error) || attempt >= SAVE_ATTEMPTS) {
          refused = true;
          throw error;
        }
        adopt(name, error.answer.value, error.answer.revision);
      }
    }
  } finally {
    const edits = pendingEdits[name];
    edits.splice(edits.indexOf(edit), 1);
    if (refused) rebuild(name);  // the edit is taken back on screen
    if (!edits.length) savesDone(name);
  }
}

function sectionLabel(name) {
  return { library: "library", playlists: "playlists", lyrics: "lyrics", recent: "recently played list" }[name] || name;
}

// Saves the section as this screen shows it (the screen's copy wins over another's).
export function saveSection(name) {
  const value = state[name];
  return editSection(name, () => value);
}

// Preference changes are merged locally at once and sent together after a short pause.
// The engine merges them into its own copy, member by member.
let pendingSettings = {};
let settingsInFlight = {};
let settingsSending = false;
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
  if (settingsKeptOnDevice()) {
    storeOnDevice(patch);
    return settingsFlight;
  }
  settingsFlight = settingsFlight.catch(() => {}).then(() => sendSettings(patch))
    .catch((error) => showError("Could not save your preferences: " + error.message));
  return settingsFlight;
}

async function sendSettings(patch) {
  settingsInFlight = patch;
  try {
    await saveOnFreshSettings((revision) => postJson("/api/settings", Object.assign({}, patch, { ifRevision: revision })),
      (base, revision) => ({ value: Object.assign({}, base.value, patch), revision }));
  } catch (error) {
    settingsInFlight = {};
    if (isRefusedRight(error)) {
      storeOnDevice(patch);
      keepSettingsOnDevice(true);
      return;
    }
    rebuild("settings");
    throw error;
  } finally {
    settingsInFlight = {};
  }
}

// Sends a change of the settings until it is made on the newest copy; `confirmedAfter` gives
// the confirmed copy after the save, or nothing when it must be fetched.
async function saveOnFreshSettings(send, confirmedAfter) {
  settingsSending = true;
  try {
    return await sendOnFreshSettings(send, confirmedAfter);
  } finally {
    settingsSending = false;
    savesDone("settings");
  }
}
async function sendOnFreshSettings(send, confirmedAfter) {
  for (let attempt = 1; ; attempt++) {
    const base = confirmed.settings || { value: {}, revision: 0 };
    try {
      const answer = await send(base.revision);
      const revision = answer.revisions && answer.revisions.settings;
      const after = confirmedAfter(base, revision);
      if (after && (confirmed.settings === base || revision > confirmed.settings.revision)) confirmed.settings = after;
      return answer;
    } catch (error) {
      if (!isStale(error) || attempt >= SAVE_ATTEMPTS) throw error;
      adopt("settings", error.answer.value, error.answer.revision);
    }
  }
}

// Applies a built-in equaliser preset (the engine knows their values) and takes the result.
export async function applyPresetToSettings(name) {
  await flushSettings();
  await saveOnFreshSettings((revision) => postJson("/api/preset", { preset: name, ifRevision: revision }), () => null);
  await refreshSection("settings");
}
window.addEventListener("pagehide", flushSettings);
