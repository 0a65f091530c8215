// Workspace shell: fills the Workspace screen of the player with a tab for each registered
// workspace screen the signed-in member may open.

import { access, canOpenTab } from "./access.js";
import { registeredScreens } from "./registry.js";
import { startSignIn } from "./sign-in.js";
import "./screens.js";

// The screens this member may open: their tab allowed by the role, and what the screen itself
// asks for (a right, or staff access being offered by the engine).
const openable = () => registeredScreens().filter((screen) =>
  (!screen.tab || canOpenTab(screen.tab)) && (!screen.allowed || screen.allowed(access)));

const host = document.getElementById("workspaceHost");
const tabs = document.createElement("div");
tabs.className = "ws-tabs";
tabs.setAttribute("role", "tablist");
tabs.setAttribute("aria-label", "Workspace tools");
const panel = document.createElement("div");
panel.className = "ws-panel";
panel.setAttribute("role", "tabpanel");
panel.tabIndex = -1;
let openId = "";

function openScreen(screen, focus) {
  openId = screen.id;
  for (const button of tabs.children) {
    const selected = button.dataset.screen === screen.id;
    button.setAttribute("aria-selected", String(selected));
    button.tabIndex = selected ? 0 : -1;
    if (selected) panel.setAttribute("aria-labelledby", button.id);
    if (selected && focus) button.focus();
    if (selected) button.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
  panel.replaceChildren();
  screen.show(panel);
}

function renderTabs() {
  const screens = openable();
  tabs.replaceChildren(...screens.map((screen) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "ws-tab";
    button.id = "ws-tab-" + screen.id;
    button.dataset.screen = screen.id;
    button.setAttribute("role", "tab");
    button.setAttribute("aria-controls", "ws-panel");
    const glyph = document.createElement("span");
    glyph.className = "fa";
    glyph.setAttribute("aria-hidden", "true");
    glyph.textContent = screen.glyph || "";
    button.append(glyph, document.createTextNode(" " + screen.title));
    button.addEventListener("click", () => openScreen(screen));
    return button;
  }));
  const open = screens.find((s) => s.id === openId) || screens[0];
  if (open) openScreen(open);
  else panel.replaceChildren(Object.assign(document.createElement("p"), { className: "muted", textContent: "Your account has no workspace tools." }));
}

// Arrow keys move between tabs, as in any tab list.
tabs.addEventListener("keydown", (event) => {
  const buttons = Array.from(tabs.children);
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: buttons.length - 1 }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  const target = buttons[(to + buttons.length) % buttons.length];
  const screen = openable().find((s) => s.id === target.dataset.screen);
  if (screen) openScreen(screen, true);
});

if (host) {
  panel.id = "ws-panel";
  host.replaceChildren(tabs, panel);
  // Every registered screen by id, whether this member may open it or not (tests walk them all).
  host.dataset.screens = registeredScreens().map((screen) => screen.id).join(" ");
  renderTabs();
  window.addEventListener("orvane:access-changed", renderTabs);
}
startSignIn();
