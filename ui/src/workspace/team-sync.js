// Team sync screen: join or leave a sync room, push now, when the last push went through and
// what came in with it; the state exported to a file, and actions imported from one.

import { api, postJson } from "../lib/api.js";
import { button, field, heading, onSubmit, paragraph, submitButton } from "../lib/forms.js";
import { showError, showInfo } from "../lib/toasts.js";
import { registerScreen } from "./registry.js";

let lastIncoming = "";  // what the last push of this page brought in

function roomForm(panel, integrations) {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "syncRoomForm";
  const joined = !!integrations.syncRoomCode;
  const status = paragraph(joined
    ? "Joined room " + integrations.syncRoomCode + ". Last push: " + (integrations.lastCloudSyncAt || "not yet") + "."
    : "Not in a sync room.");
  status.id = "sync-status";
  status.setAttribute("role", "status");
  const incoming = paragraph(lastIncoming, "muted");
  incoming.id = "sync-incoming";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: "Team Sync Code", name: "syncRoomCode", value: integrations.syncRoomCode || "", maxLength: 64, autocomplete: "off" }),
    field({ label: "Team Sync Password", name: "syncPasskey", type: "password", maxLength: 128, autocomplete: "new-password",
      hint: joined ? "Leave blank to keep the saved password." : "" }),
    field({ label: "Push automatically every minute", name: "cloudSyncEnabled", type: "checkbox", value: joined ? !!integrations.cloudSyncEnabled : true }));
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton(joined ? "Save and sync now" : "Join and sync now"));
  if (joined) actions.append(button("Leave room", () => leave(panel)));
  form.append(heading("Team sync"), status, incoming, grid, actions);
  onSubmit(form, async (values) => {
    const answer = await postJson("/api/orvane/sync/cloud-now", { syncRoomCode: values.syncRoomCode, syncPasskey: values.syncPasskey });
    await postJson("/api/orvane/integrations", { cloudSyncEnabled: values.cloudSyncEnabled });
    const count = Number(answer.appliedMobileActions) || 0;
    lastIncoming = "Last push at " + (answer.syncedAt || "") + ": " + count + (count === 1 ? " change" : " changes") + " came in from the room.";
    showInfo("Synced with room " + String(answer.roomCode || values.syncRoomCode) + ": "
      + (count ? count + (count === 1 ? " change" : " changes") + " came in." : "nothing new came in."));
    await show(panel);
  });
  return form;
}

async function leave(panel) {
  try {
    await postJson("/api/orvane/integrations", { syncRoomCode: "", cloudSyncEnabled: false });
    lastIncoming = "";
    showInfo("Left the sync room.");
    await show(panel);
  } catch (error) {
    showError(error.message);
  }
}

function transferPanel() {
  const section = document.createElement("section");
  section.className = "panel";
  section.setAttribute("aria-labelledby", "sync-transfer-heading");
  const title = heading("Export and import");
  title.id = "sync-transfer-heading";
  const result = paragraph("", "muted");
  result.id = "sync-import-result";
  result.setAttribute("role", "status");

  const exportButton = button("Export state", async () => {
    try {
      const answer = await api("/api/orvane/sync/export");
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([JSON.stringify(answer, null, 2)], { type: "application/json" }));
      link.download = "orvane-state-" + String(answer.exportedAt || "").replace(/[^0-9]/g, "") + ".json";
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    } catch (error) {
      showError(error.message);
    }
  }, "", "\uf019");

  const picker = document.createElement("input");
  picker.type = "file";
  picker.accept = "application/json,.json";
  picker.id = "sync-import-file";
  const pickerLabel = document.createElement("label");
  pickerLabel.htmlFor = picker.id;
  pickerLabel.textContent = "Import actions from a file";
  picker.addEventListener("change", async () => {
    const file = picker.files && picker.files[0];
    if (!file) return;
    let parsed;
    try {
      parsed = JSON.parse(await file.text());
    } catch (ignored) {
      result.textContent = "That file is not a JSON file of actions.";
      return;
    }
    const actions = Array.isArray(parsed) ? parsed : parsed && parsed.actions;
    try {
      const answer = await postJson("/api/orvane/sync/import", { actions });
      const count = Number(answer.appliedCount) || 0;
      result.textContent = "Imported " + count + (count === 1 ? " action." : " actions.");
    } catch (error) {
      result.textContent = error.message;
    }
    picker.value = "";
  });
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(exportButton);
  const importField = document.createElement("div");
  importField.className = "field";
  importField.append(pickerLabel, picker);
  section.append(title, actions, importField, result);
  return section;
}

async function show(panel) {
  let integrations = {};
  try {
    const info = await api("/api/orvane/info");
    integrations = info.integrations && typeof info.integrations === "object" ? info.integrations : {};
  } catch (error) {
    panel.replaceChildren(paragraph(error.message, "form-error"));
    return;
  }
  panel.replaceChildren(roomForm(panel, integrations), transferPanel());
}

registerScreen({ id: "team-sync", title: "Team sync", glyph: "\uf0c2", tab: "about", show });
