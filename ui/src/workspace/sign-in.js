// The sign-in screen: when staff access is on and nobody is signed in, it covers the whole
// page until a member signs in with a PIN. The PIN pad works by touch, mouse or keyboard.
// Also the signed-in member's name with sign-out in the top bar, and the automatic lock.

import { GLYPH } from "../lib/dom.js";
import { formStatus } from "../lib/forms.js";
import { showError } from "../lib/toasts.js";
import { access, loadAccess, roleName, signIn, signInNeeded, signOut } from "./access.js";

const PIN_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "clear", "0", "back"];

function buildScreen() {
  const screen = document.createElement("div");
  screen.className = "signin";
  screen.id = "signinScreen";
  screen.setAttribute("role", "dialog");
  screen.setAttribute("aria-modal", "true");
  screen.setAttribute("aria-labelledby", "signinTitle");
  screen.hidden = true;
  screen.innerHTML = `
    <form class="signin-card" id="signinForm" autocomplete="off">
      <div class="signin-brand"><span class="fa" aria-hidden="true">&#xf023;</span></div>
      <h1 id="signinTitle">Staff sign-in</h1>
      <p class="muted" id="signinNote">Staff access is on. Choose your name and enter your PIN.</p>
      <div class="field"><label for="signinUser">Staff member</label><select id="signinUser" name="userId"></select></div>
      <div class="field"><label for="signinPin">PIN</label>
        <input id="signinPin" name="pin" type="password" inputmode="numeric" autocomplete="off" maxlength="8" pattern="[0-9]*" spellcheck="false"></div>
      <div class="pinpad" role="group" aria-label="PIN pad"></div>
      <p class="form-error" role="alert" id="signinError"></p>
      <button type="submit" class="btn primary wide" id="signinSubmit">Sign in</button>
    </form>`;
  const pad = screen.querySelector(".pinpad");
  const pin = screen.querySelector("#signinPin");
  for (const key of PIN_KEYS) {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "pin-key" + (key.length > 1 ? " pin-edit" : "");
    b.dataset.key = key;
    if (key === "back") { b.setAttribute("aria-label", "Delete last digit"); b.textContent = "\u232b"; }
    else if (key === "clear") { b.setAttribute("aria-label", "Clear PIN"); b.textContent = "C"; }
    else b.textContent = key;
    b.addEventListener("click", () => {
      if (key === "back") pin.value = pin.value.slice(0, -1);
      else if (key === "clear") pin.value = "";
      else if (pin.value.length < 8) pin.value += key;
    });
    pad.append(b);
  }
  screen.querySelector("form").addEventListener("submit", submit);
  document.body.append(screen);
  return screen;
}

let screen = null;

async function submit(event) {
  event.preventDefault();
  const form = event.currentTarget;
  const status = formStatus(form);
  const pin = form.querySelector("#signinPin");
  const userId = form.querySelector("#signinUser").value;
  status.textContent = "";
  form.querySelector("#signinSubmit").disabled = true;
  let lockedFor = 0;
  try {
    await signIn(userId, pin.value);
    pin.value = "";
  } catch (error) {
    status.textContent = error.message;
    pin.value = "";
    pin.focus();
    if (error.status === 429) lockedFor = error.retryAfter || 60;
  } finally {
    if (lockedFor) holdSignIn(form, lockedFor); else form.querySelector("#signinSubmit").disabled = false;
  }
}

const waitText = (seconds) => seconds >= 60 ? Math.ceil(seconds / 60) + " min" : seconds + " s";

// After too many wrong PINs the engine refuses sign-ins for a while: the button says how long
// is left and comes back when the wait is over.
let holdTimer = 0;
function holdSignIn(form, seconds) {
  const submitButton = form.querySelector("#signinSubmit");
  const until = Date.now() + seconds * 1000;
  clearInterval(holdTimer);
  const tick = () => {
    const left = Math.ceil((until - Date.now()) / 1000);
    if (left <= 0) {
      clearInterval(holdTimer);
      submitButton.disabled = false;
      submitButton.textContent = "Sign in";
      return;
    }
    submitButton.disabled = true;
    submitButton.textContent = "Try again in " + waitText(left);
  };
  tick();
  holdTimer = setInterval(tick, 1000);
}

function fillMembers() {
  const select = screen.querySelector("#signinUser");
  const chosen = select.value;
  select.replaceChildren(...access.users.filter((u) => u.active !== false)
    .map((u) => new Option(String(u.name || u.username || u.id) + (u.username ? " (" + u.username + ")" : ""), String(u.id))));
  if (Array.from(select.options).some((o) => o.value === chosen)) select.value = chosen;
}

function showSignIn(note) {
  if (!screen) screen = buildScreen();
  fillMembers();
  screen.querySelector("#signinNote").textContent = note || "Staff access is on. Choose your name and enter your PIN.";
  const wasHidden = screen.hidden;
  screen.hidden = false;
  document.getElementById("app").inert = true;
  if (wasHidden) (access.users.length > 1 ? screen.querySelector("#signinUser") : screen.querySelector("#signinPin")).focus();
}

function hideSignIn() {
  if (!screen || screen.hidden) return;
  screen.hidden = true;
  screen.querySelector("#signinError").textContent = "";
  document.getElementById("app").inert = false;
}

// The member's name and a sign-out button in the top bar, while someone is signed in.
function renderMember() {
  let box = document.getElementById("memberBox");
  if (!box) {
    box = document.createElement("div");
    box.className = "member";
    box.id = "memberBox";
    document.querySelector(".topbar").append(box);
  }
  const user = access.enabled ? access.currentUser : null;
  box.hidden = !user;
  box.replaceChildren();
  if (!user) return;
  const name = document.createElement("span");
  name.className = "member-name";
  name.id = "memberName";
  name.textContent = String(user.name || user.username || user.id);
  name.title = roleName(user.roleId);
  const out = document.createElement("button");
  out.type = "button";
  out.className = "icon-btn";
  out.id = "signOutBtn";
  out.setAttribute("aria-label", "Sign out " + name.textContent);
  out.title = "Sign out";
  out.innerHTML = '<span class="fa" aria-hidden="true"></span>';
  out.firstChild.textContent = GLYPH.signOut;
  out.addEventListener("click", () => signOut().catch((error) => showError("Could not sign out: " + error.message)));
  box.append(name, out);
}

// Signs the member out after the minutes of inactivity that staff access asks for.
let lockTimer = 0;
function armAutoLock() {
  clearTimeout(lockTimer);
  if (!access.enabled || !access.currentUser || access.autoLockMinutes <= 0) return;
  lockTimer = setTimeout(() => signOut().catch(() => {}), access.autoLockMinutes * 60000);
}
for (const name of ["pointerdown", "keydown"]) window.addEventListener(name, () => { if (lockTimer) armAutoLock(); }, { passive: true });

function update() {
  document.body.dataset.staffAccess = !access.enabled ? "off" : access.currentUser ? "signed-in" : "signed-out";
  if (signInNeeded()) showSignIn(); else hideSignIn();
  renderMember();
  armAutoLock();
}

export function startSignIn() {
  window.addEventListener("orvane:access-changed", update);
  // The engine asked for a member: reread staff access (it may just have been switched on).
  window.addEventListener("orvane:sign-in-required", (event) => {
    loadAccess().then(() => { if (signInNeeded()) showSignIn(event.detail && event.detail.message); })
      .catch((error) => showError(error.message));
  });
  loadAccess().catch((error) => showError("Could not read staff access: " + error.message));
}
