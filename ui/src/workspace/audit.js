// Audit log screen: who signed in, out, or changed staff access, newest first. Members open it
// when their role's screens include it (the engine shows the log to every member's page).

import { button, heading } from "../lib/forms.js";
import { showError } from "../lib/toasts.js";
import { access, loadAccess } from "./access.js";
import { logTable } from "./log-table.js";
import { registerScreen } from "./registry.js";

function render(panel) {
  const section = document.createElement("section");
  section.className = "panel";
  const head = document.createElement("div");
  head.className = "actions";
  head.append(heading("Audit log"), button("Refresh", () => loadAccess().catch((e) => showError(e.message)), "", "\uf021"));
  section.append(head, logTable("Audit log", [["ts", "Time"], ["actor", "Who"], ["event", "What"]], access.auditLog, "Nothing has been recorded yet."));
  panel.replaceChildren(section);
}

registerScreen({
  id: "audit", title: "Audit log", glyph: "\uf022", tab: "audit",
  allowed: (state) => state.available,
  show: render,
});
