// Phone apps screen: switches the engine's Subsonic-compatible address for music apps on
// and off, shows the address to type into an app with a QR code of it, and keeps the app
// passwords (one app account while staff access is off, one per member while it is on) and
// the API keys that apps may use instead of a password.

import { api, postJson } from "../lib/api.js";
import { openDialog, confirmAction } from "../lib/dialogs.js";
import { button, field, heading, onSubmit, paragraph, submitButton, tableHead } from "../lib/forms.js";
import { qrImage } from "../lib/qr-image.js";
import { showError, showInfo } from "../lib/toasts.js";
import { can } from "./access.js";
import { registerScreen } from "./registry.js";

const isObject = (value) => !!value && typeof value === "object" && !Array.isArray(value);
const list = (value) => (Array.isArray(value) ? value.filter(isObject) : []);

function section(titleText, id) {
  const box = document.createElement("section");
  box.className = "panel";
  box.setAttribute("aria-labelledby", id);
  const title = heading(titleText);
  title.id = id;
  box.append(title);
  return box;
}

function actionsRow(...children) {
  const row = document.createElement("div");
  row.className = "actions";
  row.append(...children);
  return row;
}

// The switch, and the app account's name and password while staff access is off. A member
// who may not change settings sees where things stand.
function settingsPanel(view, reload) {
  const box = section("Phone apps", "phone-apps-title");
  box.append(paragraph("Music apps for Android and iPhone that speak the Subsonic API play from this computer: "
    + "they keep songs on the phone, play with the screen locked and show the lock-screen controls.", "muted"));
  const state = paragraph(view.enabled ? "Phone apps can connect." : "Phone apps are switched off.");
  state.id = "phone-apps-state";
  state.setAttribute("role", "status");
  box.append(state);
  if (!can("canManageSettings")) return box;

  const form = document.createElement("form");
  form.className = "ws-form";
  form.id = "phoneAppsSettings";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(field({ label: "Let phone apps connect", name: "enabled", type: "checkbox", role: "switch", value: view.enabled }));
  const account = isObject(view.account) ? view.account : {};
  if (!view.staffAccess) {
    grid.append(
      field({ label: "App user name", name: "userName", value: account.userName || "", maxLength: 64, autocomplete: "off" }),
      field({ label: "App password", name: "password", type: "password", maxLength: 128, autocomplete: "new-password",
        hint: account.passwordSet ? "Saved (" + (account.passwordMask || "hidden") + "). Leave blank to keep it." : "No password yet." }));
  }
  form.append(grid, actionsRow(submitButton("Save")));
  onSubmit(form, async (values) => {
    const body = { enabled: values.enabled };
    if (!view.staffAccess) {
      body.userName = values.userName;
      if (values.password) body.password = values.password;
    }
    await postJson("/api/phone-apps/settings", body);
    showInfo(values.enabled ? "Phone apps can connect." : "Phone apps are switched off.");
    await reload();
  });
  box.append(form);
  return box;
}

// The address to type into an app, and a QR code of it for apps that scan one. With several
// networks the user picks the one the phones are on.
function addressPanel(view) {
  const box = section("Address for the app", "phone-apps-address-title");
  const addresses = (Array.isArray(view.addresses) ? view.addresses : []).filter((a) => typeof a === "string" && a);
  if (!addresses.length) {
    box.append(paragraph("This computer has no network address that phones can reach. Connect it to the shop's Wi-Fi or network, then open this screen again."));
    return box;
  }
  const shown = document.createElement("p");
  shown.className = "phone-apps-address";
  const code = document.createElement("code");
  code.id = "phone-apps-address";
  shown.append(code);
  const picture = document.createElement("div");
  picture.className = "qr-box";
  picture.id = "phone-apps-qr";
  const showAddress = (address) => {
    code.textContent = address;
    picture.replaceChildren(qrImage(address, "QR code of the address " + address));
  };
  box.append(paragraph("In the app, add a server with this address, then the user name and the app password.", "muted"));
  if (addresses.length > 1) {
    const choice = field({ label: "Network", name: "address", type: "select", options: addresses.map((a) => [a, a]), value: addresses[0] });
    choice.querySelector("select").addEventListener("change", (event) => showAddress(event.target.value));
    box.append(choice);
  }
  box.append(shown, picture);
  showAddress(addresses[0]);
  return box;
}

// Asks for a new app password for a member; "" removes it.
function setMemberPassword(member, reload) {
  const form = document.createElement("form");
  form.className = "ws-form";
  const who = String(member.name || member.userName || member.id);
  form.append(field({ label: "New app password", name: "password", type: "password", required: true, maxLength: 128, autocomplete: "new-password",
    hint: "Type it into the app once. It is not the PIN used to sign in here." }));
  const dialog = openDialog("App password for " + who, form);
  form.append(actionsRow(button("Cancel", () => dialog.close()), submitButton("Save password")));
  form.lastChild.classList.add("end");
  onSubmit(form, async (values) => {
    await postJson("/api/phone-apps/member-password", { memberId: member.id, password: values.password });
    dialog.close("saved");
    showInfo("App password saved for " + who + ".");
    await reload();
  });
  dialog.show();
  form.querySelector("input").focus();
}

// Asks first, then sends the change and shows the screen again.
async function confirmedChange(question, confirmLabel, path, body, doneText, reload) {
  if (!(await confirmAction(question, confirmLabel))) return;
  try {
    await postJson(path, body);
    showInfo(doneText);
    await reload();
  } catch (error) {
    showError(error.message);
  }
}

function removeMemberPassword(member, reload) {
  const who = String(member.name || member.userName || member.id);
  return confirmedChange("Remove the app password of " + who + "? Apps signed in with it stop working.", "Remove password",
    "/api/phone-apps/member-password", { memberId: member.id, password: "" }, "App password removed for " + who + ".", reload);
}

// A table of the rows, in a box that scrolls sideways on narrow screens.
function scrollingTable(id, headings, rows) {
  const table = document.createElement("table");
  table.className = "ws-table";
  table.id = id;
  const body = document.createElement("tbody");
  body.append(...rows);
  table.append(tableHead(headings), body);
  const scroller = document.createElement("div");
  scroller.className = "table-scroll";
  scroller.append(table);
  return scroller;
}

const cell = (text) => Object.assign(document.createElement("td"), { textContent: text });

// Staff access on: each member the engine lists (every member for an administrator, else
// only the one signed in) with their app password.
function membersPanel(view, reload) {
  const box = section("App passwords", "phone-apps-members-title");
  box.append(paragraph("Each member signs in to the app with their user name and their own app password; what they may do there follows their role.", "muted"));
  const members = list(view.members);
  if (!members.length) {
    box.append(paragraph("No members to show.", "muted"));
    return box;
  }
  const rows = members.map((member) => {
    const who = String(member.name || member.userName || member.id);
    const toolBox = document.createElement("div");
    toolBox.className = "row-tools";
    const set = button(member.passwordSet ? "Change" : "Set", () => setMemberPassword(member, reload), "small", "\uf084");
    set.setAttribute("aria-label", (member.passwordSet ? "Change" : "Set") + " the app password of " + who);
    toolBox.append(set);
    if (member.passwordSet) {
      const remove = button("Remove", () => removeMemberPassword(member, reload), "small", "\uf1f8");
      remove.setAttribute("aria-label", "Remove the app password of " + who);
      toolBox.append(remove);
    }
    const tools = cell("");
    tools.append(toolBox);
    const row = document.createElement("tr");
    row.append(cell(String(member.name || member.id)), cell(String(member.userName || "")),
      cell(member.passwordSet ? String(member.passwordMask || "Set") : "Not set"), tools);
    return row;
  });
  box.append(scrollingTable("phoneAppsMembers", ["Member", "App user name", "App password", { hidden: "Actions" }], rows));
  return box;
}

// The new key, shown this once, ready to copy.
function showNewKey(userName, apiKey) {
  const body = document.createElement("div");
  body.append(paragraph("Copy this key into the app now: it is shown only this once. An app with the key plays as " + userName + "."));
  const keyField = field({ label: "API key", name: "apiKey", value: apiKey, autocomplete: "off" });
  const input = keyField.querySelector("input");
  input.readOnly = true;
  input.id = "phone-apps-new-key";
  keyField.querySelector("label").htmlFor = input.id;
  body.append(keyField);
  const dialog = openDialog("New API key", body);
  const copy = button("Copy", async () => {
    input.select();
    try {
      await navigator.clipboard.writeText(apiKey);
      showInfo("API key copied.");
    } catch (ignored) {
      // Pages on a plain http:// LAN address may not use the clipboard: the key stays selected.
      showInfo("Press Ctrl+C (or long-press) to copy the selected key.");
    }
  }, "", "\uf0c5");
  const actions = actionsRow(copy, button("Done", () => dialog.close(), "primary"));
  actions.classList.add("end");
  body.append(actions);
  dialog.show();
  input.focus();
  input.select();
}

// The user names a new key may be made for: the app account's, or the listed members'.
function keyOwners(view) {
  if (!view.staffAccess) {
    const account = isObject(view.account) ? view.account : {};
    return account.userName ? [String(account.userName)] : [];
  }
  return list(view.members).map((m) => String(m.userName || "")).filter(Boolean);
}

function deleteKey(key, reload) {
  return confirmedChange("Delete the API key of " + String(key.userName) + " made " + String(key.created || "") + "? Apps using it stop working.",
    "Delete key", "/api/phone-apps/api-key/delete", { id: key.id }, "API key deleted.", reload);
}

function keysPanel(view, reload) {
  const box = section("API keys", "phone-apps-keys-title");
  box.append(paragraph("Some apps sign in with an API key instead of a user name and password. A key is shown once, when it is made.", "muted"));
  const keys = list(view.apiKeys);
  if (keys.length) {
    const rows = keys.map((key) => {
      const remove = button("Delete", () => deleteKey(key, reload), "small", "\uf1f8");
      remove.setAttribute("aria-label", "Delete the API key of " + String(key.userName || "") + " made " + String(key.created || ""));
      const tools = cell("");
      tools.append(remove);
      const row = document.createElement("tr");
      row.append(cell(String(key.userName || "")), cell(String(key.created || "")), tools);
      return row;
    });
    box.append(scrollingTable("phoneAppsKeys", ["User name", "Made", { hidden: "Actions" }], rows));
  } else {
    box.append(paragraph("No API keys yet.", "muted"));
  }
  const owners = keyOwners(view);
  if (!owners.length) {
    box.append(paragraph(view.staffAccess ? "Set an app password first." : "Save an app user name first.", "muted"));
    return box;
  }
  const form = document.createElement("form");
  form.className = "ws-form";
  form.id = "phoneAppsNewKey";
  if (owners.length > 1) form.append(field({ label: "For", name: "userName", type: "select", options: owners.map((o) => [o, o]) }));
  form.append(actionsRow(submitButton(owners.length > 1 ? "Make API key" : "Make API key for " + owners[0])));
  onSubmit(form, async (values) => {
    const userName = values.userName || owners[0];
    const answer = await postJson("/api/phone-apps/api-key", { userName });
    await reload();
    showNewKey(userName, String(answer.apiKey || ""));
  });
  box.append(form);
  return box;
}

async function show(panel) {
  const reload = () => show(panel);
  let view;
  try {
    view = await api("/api/phone-apps");
  } catch (error) {
    panel.replaceChildren(paragraph(error.message, "form-error"));
    return;
  }
  const parts = [settingsPanel(view, reload), addressPanel(view)];
  if (view.staffAccess) parts.push(membersPanel(view, reload));
  parts.push(keysPanel(view, reload));
  panel.replaceChildren(...parts);
}

// Every member may open it: a member without the settings right still sets their own app password.
registerScreen({ id: "phone-apps", title: "Phone apps", glyph: "\uf10b", show });
