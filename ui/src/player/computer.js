// "This computer" screen: scan a folder of the user's disk for music.

import { $ } from "../lib/dom.js";
import { api, postJson } from "../lib/api.js";
import { showError, showInfo } from "../lib/toasts.js";
import { lists, saveSettings, state, ui } from "./state.js";

export async function pickFolder() {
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

export async function scanFolder() {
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
