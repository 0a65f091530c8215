// Staff screen: switch staff access on and off, add, edit and remove members, change PINs, and
// set what each role may do. Only for members who manage users (everyone while access is off).

import { confirmAction, openDialog } from "../lib/dialogs.js";
import { button, field, heading, onSubmit, paragraph, submitButton, tableHead } from "../lib/forms.js";
import { showError, showInfo } from "../lib/toasts.js";
import { ACTIONS, access, can, roleName, saveAccess } from "./access.js";
import { registerScreen, registeredScreens } from "./registry.js";

const PIN_RULE = /^[0-9]{4,8}$/;
const PIN_HINT = "4 to 8 digits.";
const displayName = (user) => String(user.name || user.username || user.id || "Staff member");
const isAdminRole = (roleId) => String(roleId || "").toLowerCase() === "admin";
const sameText = (a, b) => String(a || "").trim().toLowerCase() === String(b || "").trim().toLowerCase();

// The member who already has this user name, other than `self`.
const holderOf = (username, self) => access.users.find((u) => u !== self && u.id !== (self && self.id) && sameText(u.username, username));

function checkPin(pin) {
  if (pin && !PIN_RULE.test(pin)) throw new Error("A PIN has 4 to 8 digits.");
}

function localTime() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, "0");
  return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " + two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
}

// The switch and its two companions. Switching on needs an administrator with a PIN: when none
// has one yet, the form asks for the owner's PIN in the same save.
function accessForm() {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "staffAccessForm";
  const admins = access.users.filter((u) => u.active !== false && isAdminRole(u.roleId));
  const owner = admins.find((u) => u.hasPin) ? null : admins[0];
  form.append(heading("Staff access"),
    paragraph(access.enabled ? "Staff access is on: every member signs in with a PIN, and each role's rights apply."
      : "Staff access is off: everyone using this workstation can do everything.", "muted"));
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: "Staff access on", name: "enabled", type: "checkbox", value: access.enabled, role: "switch" }),
    field({ label: "Ask for sign-in when the app starts", name: "requireLoginOnStart", type: "checkbox", value: access.requireLoginOnStart }),
    field({ label: "Lock after this many idle minutes (0: never)", name: "autoLockMinutes", type: "number", value: access.autoLockMinutes, min: 0 }));
  if (owner) {
    grid.append(field({ label: "PIN for " + displayName(owner) + " (needed to switch staff access on)", name: "ownerPin", type: "password",
      inputMode: "numeric", autocomplete: "new-password", maxLength: 8, hint: PIN_HINT }));
  }
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Save staff access"));
  form.append(grid, actions);
  onSubmit(form, async (values) => {
    checkPin(values.ownerPin);
    const changes = { enabled: values.enabled, requireLoginOnStart: values.requireLoginOnStart,
      autoLockMinutes: Math.max(0, Math.floor(values.autoLockMinutes) || 0) };
    if (owner && values.ownerPin) changes.users = access.users.map((u) => (u.id === owner.id ? { ...u, pin: values.ownerPin } : u));
    await saveAccess(changes, values.enabled ? "Staff access switched on" : "Staff access settings saved");
    showInfo(access.enabled ? "Staff access is on." : "Staff access is off.");
  });
  return form;
}

// Add or edit one member; `pinOnly` shows just the PIN (the "Change PIN" button).
function editMember(user, pinOnly) {
  const isNew = !user;
  const member = user || { id: "", name: "", username: "", roleId: "cashier", active: true, useCustomPermissions: false, createdAt: localTime() };
  const form = document.createElement("form");
  form.className = "ws-form";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  if (!pinOnly) {
    grid.append(
      field({ label: "Full name", name: "name", value: member.name, required: true, maxLength: 80, autocomplete: "off" }),
      field({ label: "User name", name: "username", value: member.username, required: true, maxLength: 40, autocomplete: "off" }),
      field({ label: "Role", name: "roleId", type: "select", value: member.roleId,
        options: access.roles.map((r) => [String(r.id), String(r.name || r.id)]) }),
      field({ label: "Active (may sign in)", name: "active", type: "checkbox", value: member.active !== false }));
  }
  grid.append(field({ label: isNew ? "PIN" : "New PIN", name: "pin", type: "password", inputMode: "numeric", autocomplete: "new-password",
    maxLength: 8, required: pinOnly, hint: isNew || pinOnly ? PIN_HINT : PIN_HINT + " Leave empty to keep the current PIN." }));
  const actions = document.createElement("div");
  actions.className = "actions end";
  form.append(grid, actions);
  const dialog = openDialog(pinOnly ? "Change the PIN of " + displayName(member) : isNew ? "Add a staff member" : "Edit " + displayName(member), form);
  actions.append(button("Cancel", () => dialog.close()), submitButton(isNew ? "Add member" : "Save"));
  if (!pinOnly) {
    const name = form.querySelector("input[name='username']");
    name.addEventListener("input", () => name.removeAttribute("aria-invalid"));
  }
  onSubmit(form, async (values) => {
    checkPin(values.pin);
    const holder = pinOnly ? null : holderOf(values.username, user);
    if (holder) {
      const name = form.querySelector("input[name='username']");
      name.setAttribute("aria-invalid", "true");
      name.focus();
      throw new Error("The user name \u201c" + values.username + "\u201d is taken by " + displayName(holder) + ". Choose another.");
    }
    const changed = { ...member };
    if (!pinOnly) Object.assign(changed, { name: values.name, username: values.username, roleId: values.roleId, active: values.active });
    if (values.pin) changed.pin = values.pin;
    const users = isNew ? access.users.concat([changed]) : access.users.map((u) => (u.id === member.id ? changed : u));
    const note = pinOnly ? "Changed the PIN of " + displayName(changed) : (isNew ? "Added staff member " : "Updated staff member ") + displayName(changed);
    await saveAccess({ users }, note);
    dialog.close("saved");
    showInfo(note + ".");
  });
  dialog.show();
  form.querySelector("input").focus();
}

async function removeMember(user) {
  if (!(await confirmAction("Remove " + displayName(user) + " from the staff? They can no longer sign in.", "Remove"))) return;
  try {
    await saveAccess({ users: access.users.filter((u) => u.id !== user.id) }, "Removed staff member " + displayName(user));
    showInfo(displayName(user) + " was removed.");
  } catch (error) {
    showMessage(error.message);
    showError(error.message);
  }
}

let messageHost = null;
function showMessage(text) {
  if (!messageHost) return;
  messageHost.textContent = text;
}

function memberTable() {
  const wrap = document.createElement("section");
  wrap.className = "panel";
  wrap.setAttribute("aria-labelledby", "staffListTitle");
  const head = document.createElement("div");
  head.className = "actions";
  const title = heading("Staff members");
  title.id = "staffListTitle";
  head.append(title, button("Add member", () => editMember(null), "primary", "\uf234"));
  messageHost = document.createElement("p");
  messageHost.className = "form-error";
  messageHost.setAttribute("role", "alert");
  const table = document.createElement("table");
  table.className = "ws-table";
  table.innerHTML = "<thead><tr><th scope='col'>Name</th><th scope='col'>User name</th><th scope='col'>Role</th><th scope='col'>State</th><th scope='col'><span class='sr-only'>Actions</span></th></tr></thead>";
  const body = document.createElement("tbody");
  for (const user of access.users) {
    const row = document.createElement("tr");
    const cells = [displayName(user), String(user.username || ""), roleName(user.roleId),
      (user.active === false ? "Suspended" : "Active") + (user.hasPin ? " \u00b7 PIN set" : " \u00b7 no PIN")];
    cells.forEach((text, i) => {
      const cell = document.createElement(i === 0 ? "th" : "td");
      if (i === 0) cell.scope = "row";
      cell.dataset.label = ["Name", "User name", "Role", "State"][i];
      cell.textContent = text;
      row.append(cell);
    });
    const cell = document.createElement("td");
    const tools = document.createElement("div");
    tools.className = "row-tools";
    cell.append(tools);
    tools.append(
      button("Edit", () => editMember(user), "small", "\uf040"),
      button("Change PIN", () => editMember(user, true), "small", "\uf084"),
      button("Remove", () => removeMember(user), "small", "\uf1f8"));
    tools.lastChild.setAttribute("aria-label", "Remove " + displayName(user));
    tools.firstChild.setAttribute("aria-label", "Edit " + displayName(user));
    tools.children[1].setAttribute("aria-label", "Change PIN of " + displayName(user));
    row.append(cell);
    body.append(row);
  }
  table.append(body);
  const scroller = document.createElement("div");
  scroller.className = "table-scroll";
  scroller.append(table);
  wrap.append(head, messageHost, scroller);
  return wrap;
}

// Each role's rights as check boxes; a full-access role allows everything and is not edited.
function roleForm() {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.setAttribute("aria-labelledby", "rolesTitle");
  const title = heading("Roles and their rights");
  title.id = "rolesTitle";
  const table = document.createElement("table");
  table.className = "ws-table matrix";
  const thead = tableHead(["Role", ...ACTIONS.map(([, label]) => label)]);
  const body = document.createElement("tbody");
  for (const role of access.roles) {
    const row = document.createElement("tr");
    const name = document.createElement("th");
    name.scope = "row";
    name.textContent = String(role.name || role.id);
    name.title = String(role.description || "");
    row.append(name);
    for (const [action, label] of ACTIONS) {
      const cell = document.createElement("td");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.dataset.role = String(role.id);
      box.dataset.action = action;
      box.checked = role.fullAccess === true || !!(role.actions && role.actions[action]);
      box.disabled = role.fullAccess === true;
      box.setAttribute("aria-label", label + " for " + String(role.name || role.id));
      cell.append(box);
      row.append(cell);
    }
    body.append(row);
  }
  table.append(thead, body);
  const scroller = document.createElement("div");
  scroller.className = "table-scroll";
  scroller.append(table);
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Save roles"));
  form.append(title, scroller, actions);
  onSubmit(form, async () => {
    const roles = access.roles.map((role) => {
      if (role.fullAccess === true) return role;
      const actionsOf = { ...(role.actions || {}) };
      for (const box of form.querySelectorAll(`input[data-role="${CSS.escape(String(role.id))}"]`)) actionsOf[box.dataset.action] = box.checked;
      return { ...role, actions: actionsOf };
    });
    await saveAccess({ roles }, "Updated role permissions");
    showInfo("Roles saved.");
  });
  return form;
}

// The workspace tabs a role may be given, each named by the screens it opens.
function tabChoices() {
  const byTab = new Map();
  for (const screen of registeredScreens()) {
    if (!screen.tab) continue;
    byTab.set(screen.tab, (byTab.get(screen.tab) || []).concat([screen.title]));
  }
  return Array.from(byTab, ([tab, titles]) => [tab, titles.join(", ")]);
}

function checkGroup(legend, choices, checked) {
  const set = document.createElement("fieldset");
  set.className = "ws-fieldset";
  const title = document.createElement("legend");
  title.textContent = legend;
  const grid = document.createElement("div");
  grid.className = "field-grid";
  for (const [name, label] of choices) grid.append(field({ label, name, type: "checkbox", value: checked(name) }));
  set.append(title, grid);
  return set;
}

const roleIdFor = (name) => "role-" + (name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "custom") + "-" + Math.random().toString(36).slice(2, 6);

// Creates a role of the business's own, or changes one: its name, the screens it opens and
// its rights. Built-in roles keep their names; their rights are set in the table.
function editRole(role) {
  const isNew = !role;
  const tabs = role && Array.isArray(role.allowedSuiteTabs) ? role.allowedSuiteTabs : [];
  const form = document.createElement("form");
  form.className = "ws-form";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: "Role name", name: "name", value: role ? role.name : "", required: true, maxLength: 60, autocomplete: "off" }),
    field({ label: "Description", name: "description", value: role ? role.description : "", maxLength: 200, autocomplete: "off" }));
  const screens = checkGroup("Screens it opens", tabChoices().map(([tab, label]) => ["tab:" + tab, label]),
    (name) => tabs.includes("*") || tabs.includes(name.slice(4)));
  const rights = checkGroup("What it may do", ACTIONS, (name) => !!(role && role.actions && role.actions[name]));
  const actions = document.createElement("div");
  actions.className = "actions end";
  form.append(grid, screens, rights, actions);
  const dialog = openDialog(isNew ? "Add a role" : "Edit the role " + String(role.name || role.id), form);
  actions.append(button("Cancel", () => dialog.close()), submitButton(isNew ? "Add role" : "Save role"));
  onSubmit(form, async (values) => {
    const twin = access.roles.find((r) => r !== role && sameText(r.name, values.name));
    if (twin) throw new Error("A role named \u201c" + String(twin.name) + "\u201d exists already. Choose another name.");
    const changed = {
      id: role ? role.id : roleIdFor(values.name), name: values.name, description: values.description, isSystem: false, fullAccess: false,
      allowedViews: role && Array.isArray(role.allowedViews) ? role.allowedViews : ["*"],
      allowedSuiteTabs: Object.keys(values).filter((k) => k.startsWith("tab:") && values[k]).map((k) => k.slice(4)),
      actions: Object.fromEntries(ACTIONS.map(([action]) => [action, values[action] === true])),
    };
    const roles = isNew ? access.roles.concat([changed]) : access.roles.map((r) => (r === role ? changed : r));
    const note = (isNew ? "Added role " : "Updated role ") + changed.name;
    await saveAccess({ roles }, note);
    dialog.close("saved");
    showInfo(note + ".");
  });
  dialog.show();
  form.querySelector("input").focus();
}

async function removeRole(role) {
  const holders = access.users.filter((u) => sameText(u.roleId, role.id));
  if (holders.length) {
    showError("Give " + holders.map(displayName).join(", ") + " another role before removing the role " + String(role.name) + ".");
    return;
  }
  if (!(await confirmAction("Remove the role " + String(role.name) + "?", "Remove role"))) return;
  try {
    await saveAccess({ roles: access.roles.filter((r) => r !== role) }, "Removed role " + String(role.name));
    showInfo("The role " + String(role.name) + " was removed.");
  } catch (error) {
    showError(error.message);
  }
}

// The roles of the business's own, with their screens, and the button that adds one.
function customRoles() {
  const section = document.createElement("section");
  section.className = "panel";
  section.setAttribute("aria-labelledby", "customRolesTitle");
  const head = document.createElement("div");
  head.className = "actions";
  const title = heading("Your own roles");
  title.id = "customRolesTitle";
  head.append(title, button("Add role", () => editRole(null), "primary", "\uf067"));
  section.append(head);
  const own = access.roles.filter((r) => r.isSystem !== true);
  if (!own.length) section.append(paragraph("No roles of your own yet. Add one to choose its name, the screens it opens and what it may do.", "muted"));
  const list = document.createElement("ul");
  list.className = "ticket-list";
  for (const role of own) {
    const item = document.createElement("li");
    const name = document.createElement("b");
    name.textContent = String(role.name || role.id);
    const tabs = Array.isArray(role.allowedSuiteTabs) ? role.allowedSuiteTabs : [];
    const labels = new Map(tabChoices());
    const detail = paragraph(tabs.length ? "Opens: " + tabs.map((t) => labels.get(t) || t).join("; ") : "Opens no workspace screen.");
    const edit = button("Edit", () => editRole(role), "small", "\uf040");
    edit.setAttribute("aria-label", "Edit the role " + name.textContent);
    const remove = button("Remove", () => removeRole(role), "small", "\uf1f8");
    remove.setAttribute("aria-label", "Remove the role " + name.textContent);
    item.append(name, edit, remove, detail);
    list.append(item);
  }
  if (own.length) section.append(list);
  return section;
}

function show(panel) {
  panel.replaceChildren(accessForm(), memberTable(), roleForm(), customRoles());
}

registerScreen({
  id: "staff", title: "Staff", glyph: "\uf0c0", tab: "staff",
  allowed: (state) => state.available && can("canManageUsers"),
  show,
});
