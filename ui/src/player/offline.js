// Offline screen: files kept on this computer, imports and saved downloads.

import { api, postJson } from "../lib/api.js";
import { confirmAction } from "../lib/dialogs.js";
import { $, countOf, formatBytes } from "../lib/dom.js";
import { showError, showInfo } from "../lib/toasts.js";
import { lists, saveSettings, state, ui } from "./state.js";
import { trackTitle } from "./tracks.js";

// A stored file as a track: its tags when it has them, else names made from the file name.
function offlineTrack(file) {
  const name = String(file.fileName || "");
  const stem = name.replace(/\.[^.]+$/, "");
  const recording = /^rec_/.test(name);
  const tagged = (value) => (typeof value === "string" && value.trim() ? value.trim() : "");
  const spoken = stem.replace(/^rec_/, "").replace(/_/g, " ");
  // A track saved for offline play is named "Artist - Title" (see saveOffline).
  const named = recording ? null : /^(.+?) - (.+)$/.exec(spoken);
  const track = {
    id: "offline:" + name, title: tagged(file.title) || (named ? named[2] : spoken) || name,
    artist: tagged(file.artist) || (named ? named[1] : recording ? "Radio recording" : "Offline file"),
    album: formatBytes(file.sizeBytes) + (file.modifiedAt ? " \u00b7 " + file.modifiedAt : ""),
    localUrl: String(file.localUrl || "/api/media/file/" + encodeURIComponent(name)),
    fileName: name, sizeBytes: Number(file.sizeBytes) || 0, modifiedAt: String(file.modifiedAt || ""),
    source: "offline", category: "Offline",
  };
  if (typeof file.durationSeconds === "number" && file.durationSeconds > 0) track.durationSeconds = file.durationSeconds;
  return track;
}

// The offline list's order: "newest" (by date, newest first) or "name" (by the title shown).
export const OFFLINE_ORDERS = ["newest", "name"];
const offlineOrder = () => (OFFLINE_ORDERS.includes(state.settings.offlineOrder) ? state.settings.offlineOrder : "newest");
const byName = (a, b) => a.title.localeCompare(b.title, undefined, { sensitivity: "base", numeric: true }) || a.fileName.localeCompare(b.fileName);

function sortOffline(tracks) {
  // "yyyy-mm-dd hh:nn:ss" sorts as text in the order of time.
  if (offlineOrder() === "name") return tracks.sort(byName);
  return tracks.sort((a, b) => (a.modifiedAt < b.modifiedAt ? 1 : a.modifiedAt > b.modifiedAt ? -1 : byName(a, b)));
}

export function setOfflineOrder(order) {
  if (!OFFLINE_ORDERS.includes(order)) return;
  saveSettings({ offlineOrder: order });
  showOfflineOrder();
}

// Shows the list in the saved order (also once the settings arrive after the list did).
export function showOfflineOrder() {
  $("offlineOrder").value = offlineOrder();
  if (!ui.offline.length) return;
  ui.offline = sortOffline(ui.offline.slice());
  lists.offline.setItems(ui.offline);
}

export async function loadOffline(quiet) {
  try {
    const data = await api("/api/media/files");
    const files = Array.isArray(data.files) ? data.files : [];
    ui.offline = sortOffline(files.map(offlineTrack));
    $("offlineOrder").value = offlineOrder();
    $("offlineTotal").textContent = countOf(files.length, "file") + " \u00b7 " + formatBytes(data.totalBytes) + " in total";
    lists.offline.setItems(ui.offline, "No offline files yet. Import audio files, save a track offline, or record a station.");
  } catch (error) {
    $("offlineTotal").textContent = "";
    lists.offline.setItems([], "Offline files are not available: " + error.message);
    if (!quiet) showError("Could not list offline files: " + error.message);
  }
}

export async function deleteOffline(track) {
  if (!(await confirmAction("Delete the offline file \u201c" + track.fileName + "\u201d from this computer?", "Delete file"))) return;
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

export async function importFiles(files) {
  for (const file of Array.from(files)) {
    const note = showInfo("Importing \u201c" + file.name + "\u201d\u2026", 60000);
    try {
      const dataBase64 = await readAsBase64(file);
      const data = await postJson("/api/media/upload", { dataBase64, fileName: file.name });
      showInfo(data.nameTaken
        ? "Imported \u201c" + file.name + "\u201d as \u201c" + data.fileName + "\u201d (" + formatBytes(data.sizeBytes) + "): a file named \u201c" + data.nameTaken + "\u201d is already kept, and stays as it was."
        : "Imported \u201c" + data.fileName + "\u201d (" + formatBytes(data.sizeBytes) + ").");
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

export async function saveOffline(track) {
  const note = showInfo("Saving \u201c" + trackTitle(track) + "\u201d for offline play\u2026", 250000);
  // The file's name carries the artist, so the offline list can show it again.
  const artist = typeof track.artist === "string" ? track.artist.trim() : "";
  const fileName = artist ? artist + " - " + trackTitle(track) : trackTitle(track);
  try {
    const data = await postJson("/api/media/download", {
      url: track.url, ext: extensionOf(track.url), id: fileName, fileName,
    });
    showInfo("Saved offline as \u201c" + data.fileName + "\u201d (" + formatBytes(data.sizeBytes) + "). Find it under Offline.");
    loadOffline(true);
  } catch (error) {
    showError("Could not save \u201c" + trackTitle(track) + "\u201d offline: " + error.message);
  } finally {
    note.remove();
  }
}
