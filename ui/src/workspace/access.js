// Staff access as the interface sees it: whether it is on, who is signed in, and what that
// member may do. Rights follow the engine's rule (full-access role or the "admin" role id
// allow everything; otherwise the member's own actions when custom permissions are on, else
// the role's), so screens can hide what the engine would refuse.

import { api, postJson } from "../lib/api.js";
import { keepSettingsOnDevice } from "../lib/device-settings.js";
import { forgetSignIn, rememberSignIn, signInToken } from "../lib/session.js";

export const ACTIONS = [
  ["canCreate", "Create"], ["canEdit", "Edit"], ["canDelete", "Delete"], ["canExport", "Export"],
  ["canPrint", "Print"], ["canViewFinancials", "View financials"], ["canManageSettings", "Manage settings"],
  ["canManageUsers", "Manage users"],
];

export const access = {
  available: false, enabled: false, requireLoginOnStart: false, autoLockMinutes: 0,
  roles: [], users: [], auditLog: [], currentUser: null,
};

const sameText = (a, b) => String(a || "").toLowerCase() === String(b || "").toLowerCase();
const isObject = (value) => value && typeof value === "object" && !Array.isArray(value);

export const findRole = (roleId) => access.roles.find((role) => isObject(role) && String(roleId || "").trim() && sameText(role.id, roleId)) || null;
export const roleName = (roleId) => { const role = findRole(roleId); return role ? String(role.name || role.id) : String(roleId || "No role"); };

function isAdministrator(user) {
  const role = findRole(user.roleId);
  return (role && role.fullAccess === true) || sameText(user.roleId, "admin");
}

// May the signed-in member take this action? Everyone may while staff access is off.
export function can(action) {
  if (!access.enabled) return true;
  const user = access.currentUser;
  if (!user || user.active === false) return false;
  if (isAdministrator(user)) return true;
  if (user.useCustomPermissions === true && isObject(user.actions)) return user.actions[action] === true;
  const role = findRole(user.roleId);
  return !!(role && isObject(role.actions) && role.actions[action] === true);
}

// May the signed-in member open this workspace tab ("*" in the list opens every tab)?
export function canOpenTab(tab) {
  if (!access.enabled) return true;
  const user = access.currentUser;
  if (!user || user.active === false) return false;
  if (isAdministrator(user)) return true;
  const role = findRole(user.roleId);
  const tabs = user.useCustomPermissions === true && Array.isArray(user.allowedSuiteTabs) ? user.allowedSuiteTabs
    : role && Array.isArray(role.allowedSuiteTabs) ? role.allowedSuiteTabs : [];
  return tabs.includes("*") || tabs.includes(tab);
}

export const signInNeeded = () => access.available && access.enabled && !access.currentUser;

function apply(view) {
  access.available = true;
  access.enabled = view.enabled === true;
  access.requireLoginOnStart = view.requireLoginOnStart === true;
  access.autoLockMinutes = Number(view.autoLockMinutes) || 0;
  access.roles = Array.isArray(view.roles) ? view.roles.filter(isObject) : [];
  access.users = Array.isArray(view.users) ? view.users.filter(isObject) : [];
  access.auditLog = Array.isArray(view.auditLog) ? view.auditLog.filter(isObject) : [];
  access.currentUser = isObject(view.currentUser) ? view.currentUser : null;
  // A member whose preferences the engine would refuse keeps them in this browser.
  keepSettingsOnDevice(access.enabled && !!access.currentUser && !can("canManageSettings"));
  window.dispatchEvent(new CustomEvent("orvane:access-changed"));
}

// Reads the staff access view for this tab's token. A token the engine no longer knows (it
// restarted) is forgotten, so the sign-in screen asks again.
export async function loadAccess() {
  try {
    const view = await api("/api/orvane/rbac/config");
    if (signInToken() && view.enabled === true && !isObject(view.currentUser)) forgetSignIn();
    apply(view);
  } catch (error) {
    if (error.status === 404) {
      access.available = false;
      access.enabled = false;
      keepSettingsOnDevice(false);
      window.dispatchEvent(new CustomEvent("orvane:access-changed"));
      return;
    }
    throw error;
  }
}

export async function signIn(userId, pin) {
  const answer = await postJson("/api/orvane/rbac/login", { userId, pin });
  rememberSignIn(answer.token);
  apply(answer.config || {});
  return answer.user;
}

export async function signOut() {
  const token = signInToken();
  forgetSignIn();
  try {
    await postJson("/api/orvane/rbac/logout", { token });
  } finally {
    await loadAccess();
  }
}

// Saves staff access (switch, users, roles). Unchanged parts are sent as they stand. When the
// engine signs this page in (switching access on without a token), the new token is kept.
export async function saveAccess(changes, auditNote, adminPin) {
  const body = {
    token: signInToken(),
    enabled: access.enabled, requireLoginOnStart: access.requireLoginOnStart, autoLockMinutes: access.autoLockMinutes,
    roles: access.roles, users: access.users,
    ...changes,
    auditNote,
  };
  if (adminPin) body.adminPin = adminPin;
  const view = await postJson("/api/orvane/rbac/save", body);
  if (view.token && !signInToken()) rememberSignIn(view.token);
  apply(view);
  return view;
}

export async function addAuditEvent(event) {
  await postJson("/api/orvane/rbac/audit", { token: signInToken(), event });
}
