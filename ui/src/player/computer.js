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
      showInfo(text);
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

export async function scanFolder() {
  const folder = $("folderInput").value.trim();
  $("scanInfo").textContent = "Scanning " + (folder || "your Music folder") + "\u2026";
  $("scanBtn").disabled = true;
  try {
    const data = await postJson("/api/media/scan-folder", { folder });
    ui.scanned = Array.isArray(data.tracks) ? data.tracks : [];
    const tried = data.folder || folder || "your Music folder";
    $("scanInfo").textContent = ui.scanned.length
      ? countOf(ui.scanned.length, "track") + " found in " + tried + (ui.scanned.length >= 800 ? " (the first 800)" : "")
      : "No audio files were found in " + tried + " or the folders inside it.";
    lists.computer.setItems(ui.scanned, "No audio files were found in " + tried + ".");
    $("scanAddAll").disabled = !ui.scanned.length;
    if (data.folder && data.folder !== state.settings.musicFolder) saveSettings({ musicFolder: data.folder });
  } catch (error) {
    $("scanInfo").textContent = "The scan of " + (folder || "your Music folder") + " did not finish: " + error.message;
    lists.computer.setItems([], "Nothing scanned yet.");
    showError("Could not scan the folder: " + error.message);
  } finally {
    $("scanBtn").disabled = false;
  }
}
