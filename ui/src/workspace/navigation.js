// The workspace's navigation and screens, loaded the first time the Workspace screen opens:
// the screens the signed-in member may open, grouped in a navigation that is a sidebar on wide
// windows and a menu behind one button on phones. The screen on show is marked as the current page.

import { glyphElement } from "../lib/dom.js";
import { access, canOpenTab } from "./access.js";
import { registeredScreens } from "./registry.js";
import { SCREEN_GROUPS } from "./screens.js";

// The screens this member may open: their tab allowed by the role, and what the screen itself
// asks for (a right, or staff access being offered by the engine).
const openable = () => registeredScreens().filter((screen) =>
  (!screen.tab || canOpenTab(screen.tab)) && (!screen.allowed || screen.allowed(access)));

// The groups with the screens of each this member may open, empty groups left out.
function groupedScreens() {
  const screens = openable();
  const placed = new Set(SCREEN_GROUPS.flatMap((group) => group.screens));
  const groups = SCREEN_GROUPS.map((group) => ({ ...group, screens: group.screens.map((id) => screens.find((s) => s.id === id)).filter(Boolean) }));
  groups.push({ id: "more", title: "More", screens: screens.filter((s) => !placed.has(s.id)) });
  return groups.filter((group) => group.screens.length);
}

const nav = document.createElement("nav");
nav.className = "ws-nav";
nav.setAttribute("aria-label", "Workspace screens");
const menuButton = document.createElement("button");
menuButton.type = "button";
menuButton.className = "btn ws-menu-btn";
menuButton.id = "wsMenuBtn";
menuButton.setAttribute("aria-expanded", "false");
menuButton.setAttribute("aria-controls", "wsNavGroups");
const menuLabel = document.createElement("span");
menuButton.append(glyphElement("\uf0c9"), menuLabel);
const groupsBox = document.createElement("div");
groupsBox.className = "ws-nav-groups";
groupsBox.id = "wsNavGroups";
nav.append(menuButton, groupsBox);
const panel = document.createElement("div");
panel.className = "ws-panel";
panel.id = "ws-panel";
panel.tabIndex = -1;
let openId = "";

const navButtons = () => Array.from(groupsBox.querySelectorAll("button[data-screen]"));

function setMenuOpen(open) {
  menuButton.setAttribute("aria-expanded", String(open));
  nav.classList.toggle("open", open);
}

function openScreen(screen, focusPanel) {
  openId = screen.id;
  for (const button of navButtons()) {
    if (button.dataset.screen === screen.id) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }
  menuLabel.textContent = "Workspace: " + screen.title;
  panel.replaceChildren();
  setMenuOpen(false);
  screen.show(panel);
  if (focusPanel) panel.focus({ preventScroll: true });
}

function screenButton(screen) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "ws-tab";
  button.id = "ws-tab-" + screen.id;
  button.dataset.screen = screen.id;
  button.setAttribute("aria-controls", "ws-panel");
  button.append(glyphElement(screen.glyph || ""), document.createTextNode(" " + screen.title));
  button.addEventListener("click", () => openScreen(screen, menuButton.offsetParent !== null));
  const item = document.createElement("li");
  item.append(button);
  return item;
}

function renderNavigation() {
  const groups = groupedScreens();
  groupsBox.replaceChildren(...groups.map((group) => {
    const box = document.createElement("div");
    box.className = "ws-group";
    const title = document.createElement("p");
    title.className = "ws-group-title";
    title.id = "ws-group-" + group.id;
    title.textContent = group.title;
    const list = document.createElement("ul");
    list.setAttribute("aria-labelledby", title.id);
    list.append(...group.screens.map(screenButton));
    box.append(title, list);
    return box;
  }));
  const screens = groups.flatMap((group) => group.screens);
  const open = screens.find((s) => s.id === openId) || screens[0];
  menuButton.hidden = !open;
  if (open) openScreen(open);
  else panel.replaceChildren(Object.assign(document.createElement("p"), { className: "muted", textContent: "Your account has no workspace tools." }));
}

menuButton.addEventListener("click", () => {
  const open = menuButton.getAttribute("aria-expanded") !== "true";
  setMenuOpen(open);
  if (open) (groupsBox.querySelector("[aria-current='page']") || navButtons()[0]).focus();
});

// Up and down arrows move between the screens of the navigation; Escape folds the phone menu.
nav.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && nav.classList.contains("open")) {
    setMenuOpen(false);
    menuButton.focus();
    return;
  }
  const buttons = navButtons();
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: buttons.length - 1 }[event.key];
  if (to === undefined) return;
  event.preventDefault();
  buttons[(to + buttons.length) % buttons.length].focus();
});

// Fills the Workspace screen's host with the navigation and the panel of the open screen.
export function showWorkspace(host) {
  const layout = document.createElement("div");
  layout.className = "ws-layout";
  layout.append(nav, panel);
  host.replaceChildren(layout);
  // Every registered screen by id, whether this member may open it or not (tests walk them all).
  host.dataset.screens = registeredScreens().map((screen) => screen.id).join(" ");
  renderNavigation();
  window.addEventListener("orvane:access-changed", renderNavigation);
}
