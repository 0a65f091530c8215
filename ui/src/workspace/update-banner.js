// A verified update waiting to be installed: a banner across the application says so (it is
// installed when the program ends) and offers to restart now. The Updates screen shares the
// restart.

import { api, postJson } from "../lib/api.js";
import { hideBanner, showBanner } from "../lib/banners.js";
import { confirmAction } from "../lib/dialogs.js";
import { button } from "../lib/forms.js";
import { showError } from "../lib/toasts.js";

const BANNER_ID = "updateBanner";
const LOOK_EVERY_MS = 5 * 60 * 1000;

export const installedWhenEndsText = (version) =>
  "Version " + version + " is downloaded and verified. It is installed when Orvane Music ends; restart now to install it at once.";

// Asks, then has the engine end and start the update; resolves true when the engine agreed.
export async function restartToUpdate() {
  if (!(await confirmAction("Orvane Music will close, install the update and start again.", "Restart now"))) return false;
  try {
    await postJson("/api/orvane/restart-update");
    showBanner(BANNER_ID, "Restarting to install the update\u2026", "info");
    return true;
  } catch (error) {
    showError("Could not restart to update: " + error.message);
    return false;
  }
}

// Shows or hides the banner for the engine's update state (the `update` object of its info).
export function showUpdateState(update) {
  const u = update || {};
  if (!u.readyToRestart) { hideBanner(BANNER_ID); return; }
  const version = String(u.latestVersion || u.currentVersion || "");
  showBanner(BANNER_ID, installedWhenEndsText(version), "info", [button("Restart now", restartToUpdate, "small primary", "\uf01e")]);
}

async function look() {
  try {
    showUpdateState((await api("/api/orvane/info")).update);
  } catch (ignored) { /* the next look tries again; an engine out of reach has its own banner */ }
}

export function watchUpdates() {
  look();
  setInterval(look, LOOK_EVERY_MS);
  window.addEventListener("orvane:engine-back", look);
}
