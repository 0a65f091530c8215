// Bulk SMS: one text to several numbers through MSpace or the GSM modem, and the SMS log the
// engine keeps of every MSpace attempt and modem dispatch (newest first).

import { api } from "../lib/api.js";
import { button, field, heading, onSubmit, paragraph } from "../lib/forms.js";
import { can } from "./access.js";
import { logTable } from "./log-table.js";
import { savedIntegrations, sendControls, showAnswer } from "./providers.js";
import { registerScreen } from "./registry.js";

const COLUMNS = [["createdAt", "Time"], ["channel", "Channel"], ["recipients", "Recipients"], ["status", "Status"], ["summary", "Summary"]];

function sendForm(panel, view) {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "smsForm";
  const saved = typeof view.defaultSmsChannel === "string" && view.defaultSmsChannel ? view.defaultSmsChannel : "mspace";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: "Recipients", name: "recipients", type: "textarea", rows: 2, required: true, wide: true,
      hint: "Phone numbers separated by commas, for example 0712345678, 0723456789" }),
    field({ label: "Message", name: "message", type: "textarea", rows: 3, required: true, maxLength: 918, wide: true }),
    field({ label: "Send through", name: "channel", type: "select", value: saved, options: [["mspace", "MSpace bulk SMS"], ["modem", "GSM modem"]] }),
    field({ label: "Modem port", name: "modemPort", autocomplete: "off", placeholder: view.modemPort || "the saved port" }));
  const { actions, answer } = sendControls("Send SMS", "smsAnswer");
  form.append(heading("Bulk SMS"), grid, actions, answer);
  onSubmit(form, async (values) => {
    const body = { recipients: values.recipients, message: values.message, channel: values.channel };
    if (values.modemPort) body.modemPort = values.modemPort;
    answer.replaceChildren();
    try {
      // MSpace may answer that it took none of the numbers: a reply to show, not a failure.
      const reply = await api("/api/orvane/sms/send", { body, accept: (data) => data.channel === "mspace" });
      showAnswer(answer, reply.ok === true, String(reply.message || (reply.ok ? "Sent." : "Not sent.")));
    } catch (error) {
      showAnswer(answer, false, error.message);
      throw error;
    } finally {
      await showLog(panel);
    }
  });
  return form;
}

async function showLog(panel) {
  const section = panel.querySelector("#smsLog");
  if (!section) return;
  const head = document.createElement("div");
  head.className = "actions";
  head.append(heading("SMS log"), button("Refresh", () => showLog(panel), "", "\uf021"));
  section.replaceChildren(head);
  try {
    const info = await api("/api/orvane/info");
    const entries = Array.isArray(info.smsLogs) ? info.smsLogs.filter((e) => e && typeof e === "object") : [];
    section.append(logTable("SMS log", COLUMNS, entries, "No SMS sent yet."));
  } catch (error) {
    section.append(paragraph(error.message, "form-error"));
  }
}

async function show(panel) {
  const log = document.createElement("section");
  log.className = "panel";
  log.id = "smsLog";
  log.setAttribute("aria-live", "polite");
  panel.replaceChildren(log);
  let view = {};
  try { view = await savedIntegrations(); } catch (ignored) { view = {}; }
  if (can("canCreate") || can("canEdit")) panel.insertBefore(sendForm(panel, view), log);
  await showLog(panel);
}

registerScreen({ id: "sms", title: "Bulk SMS", glyph: "\uf075", tab: "messaging", show });
