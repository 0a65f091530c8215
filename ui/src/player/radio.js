// Radio screen: live stations and recording them to offline files.

import { player } from "./playback.js";
import { loadOffline } from "./offline.js";
import { $, formatBytes, formatTime } from "../lib/dom.js";
import { api, postJson } from "../lib/api.js";
import { showError, showInfo } from "../lib/toasts.js";
import { lists, state, ui } from "./state.js";
import { isLive, isWebUrl, trackKey, trackTitle } from "./tracks.js";

export function renderRadio() {
  const seen = new Set();
  const stations = state.library.concat(state.catalog).filter((t) => {
    if (!t || !isLive(t) || seen.has(trackKey(t))) return false;
    seen.add(trackKey(t));
    return true;
  });
  lists.radio.setItems(stations, "No stations yet. Type a station\u2019s stream address above to listen.");
}

export function playAddress(event) {
  event.preventDefault();
  const url = $("radioUrl").value.trim();
  if (!isWebUrl(url)) { showError("Type a station address that starts with http:// or https://."); return; }
  let host = url;
  try { host = new URL(url).host; } catch (ignored) { /* keep the address as the label */ }
  player.playFrom([{ id: "radio:" + url, title: host, artist: "Live radio", url, category: "Radio", live: true }], 0);
}

let recordPoll = 0;
export async function startRecording() {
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

export async function stopRecording() {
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

export async function pollRecording() {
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
