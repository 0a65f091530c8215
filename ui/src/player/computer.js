// "This computer" screen: scan a folder of the user's disk for music.

import { $, countOf } from "../lib/dom.js";
import { api, postJson } from "../lib/api.js";
import { showError, showInfo } from "../lib/toasts.js";
import { lists, saveSettings, state, ui } from "./state.js";

export async function pickFolder() {
  const button = $("pickFolderBtn");
  button.disabled = true;
  try {
    const data = await api("/api/media/pick-folder", { body: {}, accept: (d) => d.cancelled === true });
    if (data.dialogUnavailable) {
      const text = "A folder dialog is not available here: the computer running Orvane Music has no desktop. Type the folder\u2019s path in the box, then choose Scan.";
      $("scanInfo").textContent = text;
      showError(text);
      $("folderInput").focus();
      return;
    }
    if (data.cancelled || !data.folder) { showInfo("No folder was chosen."); return; }
    $("folderInput").value = data.folder;
    await scanFolder();
  } catch (error) {
    showError("Could not open the folder chooser: " + error.message);
  } finally {
    button.disabled = false;
  }
}

// The last scan's results stay on this screen, across reloads, until the next scan.
const LAST_SCAN_KEY = "orvane.lastScan";
function showScan(tracks, folder) {
  ui.scanned = tracks;
  const tried = folder || "your Music folder";
  $("scanInfo").textContent = tracks.length
    ? countOf(tracks.length, "track") + " found in " + tried + (tracks.length >= 800 ? " (the first 800)" : "")
    : "No audio files were found in " + tried + " or the folders inside it.";
  lists.computer.setItems(tracks, "No audio files were found in " + tried + ".");
  $("scanAddAll").disabled = !tracks.length;
}
export function restoreScan() {
  let saved = null;
  try { saved = JSON.parse(localStorage.getItem(LAST_SCAN_KEY) || "null"); } catch (ignored) { saved = null; }
  if (saved && Array.isArray(saved.tracks) && typeof saved.folder === "string") {
    showScan(saved.tracks.filter((t) => t && typeof t === "object"), saved.folder);
  } else {
    lists.computer.setItems([], "Nothing scanned yet.");
  }
}
function keepScan(tracks, folder) {
  try { localStorage.setItem(LAST_SCAN_KEY, JSON.stringify({ folder, tracks })); } catch (ignored) { /* storage full or off: the results still show until the page closes */ }
}

export async function scanFolder() {
  const folder = $("folderInput").value.trim();
  $("scanInfo").textContent = "Scanning " + (folder || "your Music folder") + "\u2026";
  $("scanBtn").disabled = true;
  try {
    const data = await postJson("/api/media/scan-folder", { folder });
    const tracks = Array.isArray(data.tracks) ? data.tracks : [];
    showScan(tracks, data.folder || folder);
    keepScan(tracks, data.folder || folder);
    if (data.folder && data.folder !== state.settings.musicFolder) saveSettings({ musicFolder: data.folder });
  } catch (error) {
    $("scanInfo").textContent = "The scan of " + (folder || "your Music folder") + " did not finish: " + error.message;
    lists.computer.setItems([], "Nothing scanned yet.");
    showError("Could not scan the folder: " + error.message);
  } finally {
    $("scanBtn").disabled = false;
  }
}
