// Updates screen: the installed version and the engine's update state in words, with "Check
// now", "Download" (when a newer version is known but not ready) and "Restart now" (once a
// verified update waits; it is installed when the program ends otherwise).

import { api, postJson } from "../lib/api.js";
import { button, heading, paragraph } from "../lib/forms.js";
import { showError, showInfo } from "../lib/toasts.js";
import { registerScreen } from "./registry.js";
import { installedWhenEndsText, restartToUpdate, showUpdateState } from "./update-banner.js";

// 1, 0 or -1 by the first three numbers of each version, as the engine compares them.
function compareVersions(a, b) {
  const parts = (v) => String(v || "").trim().replace(/^v/i, "").split(/[. ]/).slice(0, 3)
    .map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const x = parts(a), y = parts(b);
  for (let i = 0; i < 3; i++) if ((x[i] || 0) !== (y[i] || 0)) return (x[i] || 0) > (y[i] || 0) ? 1 : -1;
  return 0;
}

// The state as one sentence, and which of the buttons apply.
export function describeUpdate(update) {
  const u = update || {};
  const current = String(u.currentVersion || "");
  const latest = String(u.latestVersion || current);
  const problem = typeof u.problem === "string" ? u.problem : "";
  const newer = compareVersions(latest, current) > 0;
  if (u.readyToRestart) return { kind: "ready", text: installedWhenEndsText(latest), restart: true };
  if (u.status === "downloading") return { kind: "busy", text: "Downloading version " + latest + "…" };
  if (u.status === "checking" && !problem) return { kind: "busy", text: "Looking for updates…" };
  if (u.status === "offline") return { kind: "failed", text: "Could not look for updates. " + (problem || "The update service could not be reached.") };
  if (problem) return { kind: "failed", text: "The last update attempt failed. " + problem, download: newer };
  if (newer) return { kind: "available", text: "Version " + latest + " is available.", download: true };
  return { kind: "current", text: "Orvane Music is up to date (version " + current + ")." };
}

async function show(panel) {
  const box = document.createElement("section");
  box.className = "panel update-state";
  box.setAttribute("aria-labelledby", "update-heading");
  const title = heading("Software updates");
  title.id = "update-heading";
  const installed = paragraph("", "muted");
  installed.id = "update-installed";
  const sentence = paragraph("Reading the update state…");
  sentence.id = "update-sentence";
  sentence.setAttribute("role", "status");
  const notes = paragraph("", "muted");
  notes.id = "update-notes";
  const actions = document.createElement("div");
  actions.className = "actions";
  box.append(title, installed, sentence, notes, actions);
  panel.replaceChildren(box);

  // The engine starts a requested check after a short pause, so the state read just after
  // "Check now" may still be the last check's: the screen keeps looking for a while.
  const WATCH_MS = 20000;
  let watchUntil = 0;
  let polls = 0;
  async function refresh() {
    let info;
    try {
      info = await api("/api/orvane/info");
    } catch (error) {
      sentence.textContent = error.message;
      return;
    }
    const state = describeUpdate(info.update);
    showUpdateState(info.update);
    const version = info.update && info.update.currentVersion ? String(info.update.currentVersion) : "";
    installed.textContent = version ? "Installed version: " + version : "";
    box.dataset.state = state.kind;
    sentence.textContent = state.text;
    const releaseNotes = info.update && typeof info.update.releaseNotes === "string" ? info.update.releaseNotes.trim() : "";
    notes.textContent = releaseNotes && state.kind !== "current" ? "What's new: " + releaseNotes : "";
    const buttons = [button("Check now", checkNow, "", "\uf021")];
    if (state.download) buttons.push(button("Download", checkNow, "", "\uf019"));
    if (state.restart) buttons.push(button("Restart now", restart, "primary", "\uf01e"));
    actions.replaceChildren(...buttons);
    // While the engine works, or a requested check may not have begun, look again shortly.
    const watching = state.kind !== "ready" && Date.now() < watchUntil;
    if ((state.kind === "busy" || watching) && polls++ < 60 && panel.isConnected) setTimeout(refresh, 1000);
  }

  async function checkNow() {
    try {
      const answer = await postJson("/api/orvane/check-update");
      showInfo(String(answer.message || "Checking for updates…"));
      sentence.textContent = "Looking for updates…";
      box.dataset.state = "busy";
      polls = 0;
      watchUntil = Date.now() + WATCH_MS;
      setTimeout(refresh, 1000);
    } catch (error) {
      showError(error.message);
    }
  }

  async function restart() {
    if (!(await restartToUpdate())) return;
    sentence.textContent = "Restarting to install the update…";
    box.dataset.state = "restarting";
    actions.replaceChildren();
  }

  await refresh();
}

registerScreen({ id: "updates", title: "Updates", glyph: "\uf019", tab: "about", show });
