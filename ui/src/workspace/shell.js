// Workspace shell: what the workspace adds to the page from the first screen on (the sign-in
// screen and the signed-in member in the top bar, the update banner, the phone's way to the
// workspace). The navigation and the screens themselves are loaded the first time the
// Workspace screen opens, so the player's first screen never waits for them.

import { glyphElement } from "../lib/dom.js";
import { showError } from "../lib/toasts.js";
import { startSignIn } from "./sign-in.js";
import { watchUpdates } from "./update-banner.js";

// On phones the player's sections form a strip that scrolls sideways: a button in the top bar
// reaches the workspace without scrolling it.
function addTopBarShortcut() {
  const theme = document.getElementById("themeBtn");
  if (!theme || !window.OrvanePlayer) return;
  const link = document.createElement("a");
  link.href = "#workspace";
  link.className = "icon-btn ws-shortcut";
  link.id = "workspaceShortcut";
  link.setAttribute("aria-label", "Workspace tools");
  link.title = "Workspace tools";
  link.append(glyphElement("\uf0b1"));
  link.addEventListener("click", (event) => {
    event.preventDefault();
    window.OrvanePlayer.showView("workspace");
    document.getElementById("main").focus({ preventScroll: true });
  });
  theme.before(link);
}

const host = document.getElementById("workspaceHost");
let opening = null;

function openWorkspace() {
  if (!host || opening) return;
  host.setAttribute("aria-busy", "true");
  opening = import("./navigation.js")
    .then(({ showWorkspace }) => showWorkspace(host))
    .catch((error) => {
      opening = null;  // the next visit tries again
      showError("Could not open the workspace: " + error.message);
    })
    .finally(() => host.removeAttribute("aria-busy"));
}

// The player tells which screen it shows; the Workspace screen may also be the first one.
window.addEventListener("orvane:view-shown", (event) => { if (event.detail && event.detail.view === "workspace") openWorkspace(); });
if (host && !host.closest("[hidden]")) openWorkspace();
if (host) addTopBarShortcut();
startSignIn();
watchUpdates();
