// Preferences of a member who may not change the engine's settings (a cashier, say): their
// playback place and sound settings are kept in this browser instead, so playing never meets
// a refusal. The workspace decides from the member's rights; the player reads and writes.
//
// Whether this tab keeps preferences on the device lives in sessionStorage, like the sign-in
// it follows (memory on the window when the browser refuses storage); the preferences
// themselves live in localStorage, kept for the next visit.

const FLAG_KEY = "orvane.settingsOnDevice";
const STORE_KEY = "orvane.deviceSettings";
const memory = window[Symbol.for("orvane.deviceSettings")] || (window[Symbol.for("orvane.deviceSettings")] = { flag: false, store: {} });

export function settingsKeptOnDevice() {
  try {
    return sessionStorage.getItem(FLAG_KEY) === "1";
  } catch (ignored) {
    return memory.flag;
  }
}

// Switches keeping on the device on or off; the player redraws its preferences when it changes.
export function keepSettingsOnDevice(on) {
  const wanted = !!on;
  if (settingsKeptOnDevice() === wanted) return;
  memory.flag = wanted;
  try {
    if (wanted) sessionStorage.setItem(FLAG_KEY, "1"); else sessionStorage.removeItem(FLAG_KEY);
  } catch (ignored) { /* memory only */ }
  window.dispatchEvent(new CustomEvent("orvane:settings-place-changed"));
}

export function deviceSettings() {
  try {
    const stored = JSON.parse(localStorage.getItem(STORE_KEY) || "{}");
    return stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  } catch (ignored) {
    return Object.assign({}, memory.store);
  }
}

export function storeOnDevice(patch) {
  const merged = Object.assign(deviceSettings(), patch);
  memory.store = merged;
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(merged));
  } catch (ignored) { /* memory only */ }
}
