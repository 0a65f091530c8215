// Notifications screen: the engine's alert log, and a test notice that can also appear on the
// desktop.

import { api, postJson } from "../lib/api.js";
import { button, field, heading, onSubmit, submitButton } from "../lib/forms.js";
import { showInfo } from "../lib/toasts.js";
import { logTable } from "./log-table.js";
import { registerScreen } from "./registry.js";

async function show(panel) {
  const log = document.createElement("section");
  log.className = "panel";
  log.setAttribute("aria-live", "polite");
  const head = document.createElement("div");
  head.className = "actions";
  head.append(heading("Notifications"), button("Refresh", () => show(panel), "", "\uf021"));
  log.append(head);
  panel.replaceChildren(log, testForm(panel));
  try {
    const info = await api("/api/orvane/info");
    const entries = Array.isArray(info.notifications) ? info.notifications.filter((n) => n && typeof n === "object") : [];
    log.append(logTable("Notifications", [["createdAt", "Time"], ["title", "Title"], ["body", "Message"], ["kind", "Kind"]], entries, "No notifications yet."));
  } catch (error) {
    log.append(Object.assign(document.createElement("p"), { className: "form-error", textContent: error.message }));
  }
}

function testForm(panel) {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: "Title", name: "title", maxLength: 120, placeholder: "Orvane Music" }),
    field({ label: "Message", name: "body", maxLength: 400, value: "Desktop & mobile notification channel active." }),
    field({ label: "Also show it on this computer's desktop", name: "force", type: "checkbox", value: true }));
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Send a test notification"));
  form.append(heading("Test"), grid, actions);
  onSubmit(form, async (values) => {
    const body = { body: values.body, force: values.force, kind: "info" };
    if (values.title) body.title = values.title;
    const answer = await postJson("/api/orvane/notify", body);
    showInfo(String(answer.message || "Notification logged."));
    await show(panel);
  });
  return form;
}

registerScreen({ id: "notifications", title: "Notifications", glyph: "\uf0f3", tab: "notifications", show });
