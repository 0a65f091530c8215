// Support screen: write to the publisher, and see each ticket as sent or waiting to be sent
// (the engine retries waiting tickets by itself).

import { api, postJson } from "../lib/api.js";
import { field, heading, onSubmit, paragraph, submitButton } from "../lib/forms.js";
import { showInfo } from "../lib/toasts.js";
import { can } from "./access.js";
import { registerScreen } from "./registry.js";

function ticketList(tickets) {
  const list = document.createElement("ul");
  list.className = "ticket-list";
  list.setAttribute("aria-label", "Your support tickets");
  for (const ticket of tickets) {
    const item = document.createElement("li");
    const subject = document.createElement("b");
    subject.textContent = String(ticket.subject || "Support request");
    const state = document.createElement("span");
    state.className = "tag " + (ticket.synced === true ? "ok" : "waiting");
    state.textContent = ticket.synced === true ? "Sent" : "Waiting to send";
    const detail = document.createElement("span");
    detail.className = "muted small";
    detail.textContent = [ticket.ticketRef, ticket.createdAt].filter(Boolean).join(" \u00b7 ");
    const message = document.createElement("p");
    message.textContent = String(ticket.message || "");
    item.append(subject, state, detail, message);
    list.append(item);
  }
  return list;
}

function ticketForm(panel) {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "ticketForm";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: "Your name", name: "name", required: true, maxLength: 120, autocomplete: "name" }),
    field({ label: "E-mail", name: "email", type: "email", maxLength: 120, autocomplete: "email" }),
    field({ label: "Phone or WhatsApp", name: "phone", type: "tel", maxLength: 40, autocomplete: "tel" }),
    field({ label: "Subject", name: "subject", maxLength: 160 }),
    field({ label: "How can we help?", name: "message", type: "textarea", rows: 4, required: true, maxLength: 4000, wide: true }));
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Send ticket"));
  form.append(heading("New support ticket"), paragraph("Give an e-mail address or a phone number so we can reply.", "muted small"), grid, actions);
  onSubmit(form, async (values) => {
    const answer = await postJson("/api/orvane/support-ticket", values);
    showInfo(answer.synced ? "Ticket " + answer.ticketRef + " was sent."
      : answer.serviceRefused ? "Ticket " + answer.ticketRef + " is saved on this computer. The support service did not accept it just now; it is offered again later."
        : "Ticket " + answer.ticketRef + " is saved and will be sent when the support service can be reached.");
    form.reset();
    await show(panel);
  });
  return form;
}

async function show(panel) {
  const section = document.createElement("section");
  section.className = "panel";
  section.append(heading("Your tickets"));
  panel.replaceChildren(...(can("canCreate") || can("canEdit") ? [ticketForm(panel)] : []), section);
  try {
    const info = await api("/api/orvane/info");
    const tickets = Array.isArray(info.tickets) ? info.tickets.filter((t) => t && typeof t === "object") : [];
    section.append(tickets.length ? ticketList(tickets) : paragraph("No tickets yet.", "muted"));
  } catch (error) {
    section.append(paragraph(error.message, "form-error"));
  }
}

registerScreen({ id: "support", title: "Support", glyph: "\uf1cd", tab: "support", show });
