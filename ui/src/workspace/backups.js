// Backups screen: the backup password (set or change, never shown back), the schedule and how
// many copies to keep, the folders (with the cloud-drive folders found on this computer),
// "Back up now" with its result, and the stored backups with download and restore, plus the
// remote cloud copies. Changing anything needs the right to manage settings; downloading needs
// the right to export.

import { api, postJson } from "../lib/api.js";
import { confirmAction } from "../lib/dialogs.js";
import { button, field, heading, onSubmit, paragraph, submitButton, tableHead } from "../lib/forms.js";
import { showError, showInfo } from "../lib/toasts.js";
import { can } from "./access.js";
import { registerScreen } from "./registry.js";

const INTERVALS = [["hourly", "Every hour"], ["6hours", "Every 6 hours"], ["daily", "Every day"], ["weekly", "Every week"]];

const mayChange = () => can("canManageSettings");
const mayDownload = () => can("canExport") || can("canManageSettings");

function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1048576) return (n / 1048576).toFixed(1) + " MB";
  if (n >= 1024) return Math.round(n / 1024) + " KB";
  return n + " bytes";
}

function cell(text, label) {
  const td = document.createElement("td");
  td.textContent = text;
  if (label) td.dataset.label = label;
  return td;
}

// What a restore replaces, said before it happens.
const REPLACED = "the music library, playlists, settings and the workspace records (customers, staff, business profile) " +
  "on this computer will be replaced by the copy in ";

async function restore(body, what) {
  const sure = await confirmAction("Restore " + what + "? " + REPLACED.charAt(0).toUpperCase() + REPLACED.slice(1) + what +
    ". A copy of the current database is kept beside it.", "Restore");
  if (!sure) return null;
  const answer = await postJson("/api/orvane/backup/restore", body);
  showInfo(String(answer.message || "Backup restored."), 8000);
  return answer;
}

function download(entry) {
  const query = "file=" + encodeURIComponent(entry.fileName) + "&source=" + encodeURIComponent(entry.location || "");
  api("/api/orvane/backup/download?" + query).then((answer) => {
    const bytes = Uint8Array.from(atob(answer.dataBase64 || ""), (c) => c.charCodeAt(0));
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    link.download = String(answer.fileName || entry.fileName);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }).catch((error) => showError(error.message));
}

function backupTable(backups, passwordInput, reload) {
  if (!backups.length) return paragraph("No backups yet. Use \u201cBack up now\u201d to make the first one.", "muted");
  const table = document.createElement("table");
  table.className = "ws-table";
  table.id = "backupList";
  table.append(tableHead(["Backup", "Where", "Saved", "Size", { hidden: "Actions" }]));
  const body = document.createElement("tbody");
  for (const entry of backups) {
    const row = document.createElement("tr");
    const name = cell(String(entry.fileName || ""), "Backup");
    if (entry.matchesApp === false) name.append(paragraph("Made by another application", "muted small"));
    const tools = document.createElement("td");
    tools.className = "row-tools";
    if (mayDownload()) tools.append(button("Download", () => download(entry), "small"));
    if (mayChange() && entry.matchesApp !== false) {
      tools.append(button("Restore", () => {
        restore({ filePath: entry.fullPath, passphrase: passwordInput.value.trim() }, String(entry.fileName))
          .then((answer) => { if (answer) reload(); })
          .catch((error) => showError(error.message));
      }, "small"));
    }
    row.append(name, cell(String(entry.location || ""), "Where"), cell(String(entry.modifiedAt || ""), "Saved"),
      cell(sizeText(entry.sizeBytes), "Size"), tools);
    body.append(row);
  }
  table.append(body);
  const scroll = document.createElement("div");
  scroll.className = "table-scroll";
  scroll.append(table);
  return scroll;
}

function folderField(name, label, value, editable, hint) {
  const wrap = field({ label, name, value, disabled: !editable, maxLength: 400, autocomplete: "off", wide: true, hint });
  if (!editable) return wrap;
  const input = wrap.querySelector("input");
  const pick = button("Choose\u2026", async () => {
    try {
      const answer = await api("/api/orvane/backup/pick-folder", { body: { initialPath: input.value }, accept: (a) => a.cancelled === true });
      if (answer.ok && answer.path) input.value = answer.path;
      else if (answer.error) showError(answer.error);
    } catch (error) { showError(error.message); }
  }, "small");
  wrap.append(pick);
  return wrap;
}

function settingsForm(config, drives, reload) {
  const editable = mayChange();
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "backupSettings";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: config.passphraseConfigured ? "Change backup password" : "Backup password", name: "passphrase", type: "password",
      autocomplete: "new-password", maxLength: 200, disabled: !editable,
      placeholder: config.passphraseConfigured ? "Leave blank to keep the current one" : "At least 4 characters",
      hint: "Backups cannot be opened without it. Keep it somewhere safe." }),
    field({ label: "Back up automatically", name: "enabled", type: "checkbox", value: config.enabled, disabled: !editable }),
    field({ label: "How often", name: "interval", type: "select", options: INTERVALS, value: config.interval || "daily", disabled: !editable }),
    field({ label: "Backups to keep in each folder", name: "keepCount", type: "number", min: 3, value: config.keepCount, disabled: !editable }),
    folderField("localFolder", "Folder on this computer", config.localFolder, editable),
    folderField("networkFolder", "Second folder (cloud drive, shared or USB folder)", config.networkFolder, editable,
      "Optional. A second copy of every backup is written there."),
  );
  if (editable && drives.length) {
    const suggestions = document.createElement("div");
    suggestions.className = "actions wide";
    suggestions.id = "backupDrives";
    suggestions.append(paragraph("Found on this computer:", "muted small"));
    for (const drive of drives) {
      suggestions.append(button(String(drive.name), () => { form.elements.networkFolder.value = String(drive.path); }, "small"));
    }
    grid.append(suggestions);
  }
  grid.append(
    field({ label: "Also keep a copy in the Remote Cloud", name: "remoteCloudEnabled", type: "checkbox", value: config.remoteCloudEnabled, disabled: !editable }),
    field({ label: "Remote Cloud e-mail", name: "cloudEmail", type: "email", value: config.cloudEmail, maxLength: 200, autocomplete: "email", disabled: !editable }),
    field({ label: "Show desktop notifications", name: "notificationsEnabled", type: "checkbox", value: config.notificationsEnabled !== false, disabled: !editable }),
  );
  form.append(heading("Backup settings"), grid);
  if (!editable) {
    form.append(paragraph("Only members who manage settings can change backups.", "muted small"));
    return form;
  }
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Save backup settings"));
  form.append(actions);
  onSubmit(form, async (values) => {
    if (!values.passphrase) delete values.passphrase;
    await postJson("/api/orvane/backup/config", values);
    showInfo("Backup settings saved.");
    reload();
  });
  return form;
}

function runPanel(config, passwordInput, reload) {
  const section = document.createElement("section");
  section.className = "panel";
  const summary = paragraph(config.lastBackupAt
    ? "Last backup " + config.lastBackupAt + ": " + (config.lastBackupMessage || config.lastBackupStatus)
    : "No backup has been made yet.", "muted");
  summary.id = "backupSummary";
  const next = paragraph(config.nextBackupAt ? "Next automatic backup: " + config.nextBackupAt : "Automatic backups are off.", "muted small");
  const result = paragraph("", "");
  result.id = "backupResult";
  result.setAttribute("role", "status");
  section.append(heading("Back up now"), summary, next);
  if (mayChange()) {
    const run = button("Back up now", async () => {
      run.disabled = true;
      run.setAttribute("aria-busy", "true");
      result.textContent = "Backing up\u2026 this can take a while for a large library.";
      try {
        const answer = await postJson("/api/orvane/backup/run-now", { passphrase: passwordInput.value.trim() });
        result.textContent = String(answer.message || "Backup saved.");
        result.className = answer.status === "warning" ? "form-error" : "";
        reload(result.textContent);
      } catch (error) {
        result.textContent = error.message;
        result.className = "form-error";
      } finally {
        run.disabled = false;
        run.removeAttribute("aria-busy");
      }
    }, "primary", "\uf0c7");
    run.id = "backupRunNow";
    const actions = document.createElement("div");
    actions.className = "actions";
    actions.append(run);
    section.append(actions);
  }
  section.append(result);
  return section;
}

function uploadPanel(passwordInput, reload) {
  const section = document.createElement("section");
  section.className = "panel";
  const input = document.createElement("input");
  input.type = "file";
  input.accept = ".orvbkp";
  input.id = "backupFile";
  const label = document.createElement("label");
  label.htmlFor = input.id;
  label.textContent = "Restore from a backup file";
  section.append(heading("Restore from a file"), label, input);
  input.addEventListener("change", async () => {
    const file = input.files && input.files[0];
    if (!file) return;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      let binary = "";
      for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
      const answer = await restore({ dataBase64: btoa(binary), passphrase: passwordInput.value.trim() }, file.name);
      if (answer) reload();
    } catch (error) {
      showError(error.message);
    } finally {
      input.value = "";
    }
  });
  return section;
}

function cloudPanel(passwordInput) {
  const section = document.createElement("section");
  section.className = "panel";
  const list = document.createElement("div");
  list.id = "cloudBackups";
  const load = async () => {
    list.replaceChildren(paragraph("Asking the Remote Cloud\u2026", "muted"));
    try {
      const answer = await postJson("/api/orvane/backup/cloud/status", { passphrase: passwordInput.value.trim() });
      const backups = Array.isArray(answer.backups) ? answer.backups.filter((b) => b && typeof b === "object") : [];
      if (!backups.length) { list.replaceChildren(paragraph("No Remote Cloud backups yet.", "muted")); return; }
      const ul = document.createElement("ul");
      ul.className = "ticket-list";
      for (const backup of backups) {
        const id = String(backup.id || backup.backup_id || "");
        const title = String(backup.filename || backup.fileName || id);
        const li = document.createElement("li");
        li.append(paragraph(title + (backup.created_at ? " \u00b7 " + backup.created_at : "")));
        const tools = document.createElement("div");
        tools.className = "actions";
        if (mayChange()) tools.append(
          button("Restore", () => confirmAction("Restore " + title + "? " + REPLACED.charAt(0).toUpperCase() + REPLACED.slice(1) + title + ".", "Restore")
            .then((sure) => sure && postJson("/api/orvane/backup/cloud/restore", { backupId: id, passphrase: passwordInput.value.trim() }))
            .then((answer) => { if (answer) showInfo(String(answer.message || "Backup restored.")); })
            .catch((error) => showError(error.message)), "small"));
        if (can("canDelete")) tools.append(
          button("Delete", () => confirmAction("Delete " + title + " from the Remote Cloud? This cannot be undone.", "Delete")
            .then((sure) => sure && postJson("/api/orvane/backup/cloud/delete", { backupId: id, passphrase: passwordInput.value.trim() }))
            .then((answer) => { if (answer) load(); })
            .catch((error) => showError(error.message)), "small danger"));
        li.append(tools);
        ul.append(li);
      }
      list.replaceChildren(ul);
    } catch (error) {
      list.replaceChildren(paragraph(error.message, "form-error"));
    }
  };
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(heading("Remote Cloud"), button("Show cloud backups", load, "small"));
  section.append(actions, list);
  return section;
}

async function show(panel) {
  const reload = (keepResult) => show(panel).then(() => {
    const result = panel.querySelector("#backupResult");
    if (result && typeof keepResult === "string") result.textContent = keepResult;
  });
  let status;
  try {
    status = await api("/api/orvane/backup/status");
  } catch (error) {
    panel.replaceChildren(paragraph(error.message, "form-error"));
    return;
  }
  const config = status.config && typeof status.config === "object" ? status.config : {};
  const backups = Array.isArray(status.backups) ? status.backups.filter((b) => b && typeof b === "object") : [];
  const drives = Array.isArray(status.detectedDrives) ? status.detectedDrives.filter((d) => d && typeof d === "object") : [];
  const settings = settingsForm(config, drives, reload);
  const passwordInput = settings.elements.passphrase;
  const listSection = document.createElement("section");
  listSection.className = "panel";
  listSection.append(heading("Stored backups"), backupTable(backups, passwordInput, reload));
  const parts = [runPanel(config, passwordInput, reload), listSection];
  if (mayChange()) parts.push(uploadPanel(passwordInput, reload));
  parts.push(settings);
  if (config.remoteCloudEnabled) parts.push(cloudPanel(passwordInput));
  panel.replaceChildren(...parts);
}

registerScreen({ id: "backups", title: "Backups", glyph: "\uf1c0", tab: "backups", show });
