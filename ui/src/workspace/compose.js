// Message composer: one message to one recipient by SMS, e-mail or WhatsApp, through the saved
// provider of the channel or one chosen here. The engine's answer is shown as it came.

import { postJson } from "../lib/api.js";
import { field, heading, onSubmit, paragraph } from "../lib/forms.js";
import { can } from "./access.js";
import { CHANNELS, PROVIDERS, savedIntegrations, sendControls, showAnswer } from "./providers.js";
import { registerScreen } from "./registry.js";

const maySend = () => can("canCreate") || can("canEdit");

function providerOptions(channel, saved) {
  const label = (PROVIDERS[channel].providers.find(([value]) => value === saved) || [saved, saved])[1];
  return [["", "Saved provider" + (saved ? " (" + label + ")" : "")], ...PROVIDERS[channel].providers.map(([value, name]) => [value, name])];
}

function whatsAppLink(recipient, message) {
  const a = document.createElement("a");
  a.href = "https://wa.me/" + recipient.replace(/\D/g, "") + "?text=" + encodeURIComponent(message);
  a.target = "_blank";
  a.rel = "noopener noreferrer";
  a.className = "btn small";
  a.textContent = "Open WhatsApp";
  return a;
}

async function show(panel) {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "composeForm";
  panel.replaceChildren(form);
  let view = {};
  try {
    view = await savedIntegrations();
  } catch (error) {
    form.append(paragraph(error.message, "form-error"));
    return;
  }
  if (!maySend()) {
    form.append(heading("Send a message"), paragraph("Your role may not send messages.", "muted"));
    return;
  }
  const grid = document.createElement("div");
  grid.className = "field-grid";
  const channel = field({ label: "Channel", name: "channel", type: "select", options: CHANNELS, value: "sms" });
  const provider = field({ label: "Provider", name: "provider", type: "select", options: providerOptions("sms", view.smsProvider) });
  const recipient = field({ label: "Recipient", name: "recipient", required: true, maxLength: 200, autocomplete: "off", placeholder: "+254712345678" });
  const subject = field({ label: "Subject", name: "subject", maxLength: 200 });
  const message = field({ label: "Message", name: "message", type: "textarea", rows: 4, required: true, maxLength: 2000, wide: true });
  grid.append(channel, provider, recipient, subject, message);
  const { actions, answer } = sendControls("Send", "composeAnswer");
  form.append(heading("Send a message"), grid, actions, answer);

  const channelSelect = channel.querySelector("select");
  const onChannel = () => {
    const chosen = channelSelect.value;
    const saved = view[PROVIDERS[chosen].setting];
    const select = provider.querySelector("select");
    select.replaceChildren(...providerOptions(chosen, typeof saved === "string" ? saved : "").map(([v, t]) => new Option(t, v)));
    subject.hidden = chosen !== "email";
    recipient.querySelector("input").type = chosen === "email" ? "email" : "tel";
  };
  channelSelect.addEventListener("change", onChannel);
  onChannel();

  onSubmit(form, async (values) => {
    const body = { channel: values.channel, recipient: values.recipient, message: values.message };
    if (values.provider) body.provider = values.provider;
    if (values.channel === "email" && values.subject) body.subject = values.subject;
    answer.replaceChildren();
    try {
      const reply = await postJson("/api/orvane/messaging/send", body);
      showAnswer(answer, true, String(reply.message || "Sent."), reply.directWa ? whatsAppLink(values.recipient, values.message) : null);
    } catch (error) {
      showAnswer(answer, false, error.message);
      throw error;
    }
  });
}

registerScreen({ id: "compose", title: "Send message", glyph: "\uf1d8", tab: "messaging", show });
