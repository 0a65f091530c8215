// The messaging providers the engine can send through, per channel, with the settings each one
// reads from its channel's configuration object; and what the messaging screens share: the
// saved settings as the engine shows them, and the box that shows a send's answer.

import { api } from "../lib/api.js";
import { paragraph, submitButton } from "../lib/forms.js";

export const CHANNELS = [["sms", "SMS"], ["email", "E-mail"], ["whatsapp", "WhatsApp"]];

// channel → { setting, configMember, providers: [[value, label, [fields]]] }
// A field: [member, label, type?]. Members whose name holds key, secret, token or password are
// secrets: the engine shows them only as a mask and keeps the saved value when the mask comes back.
const MAIL_FIELDS = [["apiKey", "API key"], ["fromEmail", "From e-mail", "email"], ["fromName", "From name"]];
export const PROVIDERS = {
  sms: {
    setting: "smsProvider", configMember: "smsProviderConfig",
    providers: [
      ["mspace", "MSpace bulk SMS", []],
      ["africastalking", "Africa's Talking", [["username", "Username"], ["apiKey", "API key"], ["senderId", "Sender ID"]]],
      ["twilio", "Twilio", [["accountSid", "Account SID"], ["authToken", "Auth token"], ["fromNumber", "From number", "tel"]]],
      ["vonage", "Vonage", [["apiKey", "API key"], ["apiSecret", "API secret"], ["senderId", "Sender ID"]]],
      ["clicksend", "ClickSend", [["username", "Username"], ["apiKey", "API key"]]],
    ],
  },
  email: {
    setting: "emailProvider", configMember: "emailProviderConfig",
    providers: [
      ["resend", "Resend", MAIL_FIELDS],
      ["sendgrid", "SendGrid", MAIL_FIELDS],
      ["brevo", "Brevo", MAIL_FIELDS],
      ["mailgun", "Mailgun", [...MAIL_FIELDS, ["domain", "Mailgun domain"]]],
      ["postmark", "Postmark", MAIL_FIELDS],
    ],
  },
  whatsapp: {
    setting: "waProvider", configMember: "waProviderConfig",
    providers: [
      ["direct_wa", "WhatsApp on this device", []],
      ["meta_cloud", "Meta WhatsApp Cloud", [["phoneNumberId", "Phone number ID"], ["accessToken", "Access token"]]],
      ["twilio_wa", "Twilio WhatsApp", [["accountSid", "Account SID"], ["authToken", "Auth token"], ["fromNumber", "From number", "tel"]]],
      ["ultramsg", "UltraMsg", [["instanceUrl", "Instance URL", "url"], ["accessToken", "Access token"]]],
    ],
  },
};

export const isSecretMember = (name) => /key|secret|token|password/i.test(name);

// Every member any provider of the channel reads, once, with the providers that read it.
export function channelFields(channel) {
  const fields = new Map();
  for (const [provider, , list] of PROVIDERS[channel].providers) {
    for (const [member, label, type] of list) {
      if (!fields.has(member)) fields.set(member, { member, label, type, providers: [] });
      fields.get(member).providers.push(provider);
    }
  }
  return Array.from(fields.values());
}

// The integration settings as the engine shows them (secrets as masks only).
export async function savedIntegrations() {
  const info = await api("/api/orvane/info");
  return info.integrations && typeof info.integrations === "object" ? info.integrations : {};
}

// The submit row and, below it, where the engine's answer to a send is read out.
export function sendControls(label, answerId) {
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton(label));
  const answer = document.createElement("div");
  answer.className = "send-answer";
  answer.id = answerId;
  answer.setAttribute("role", "status");
  return { actions, answer };
}

export function showAnswer(box, ok, sentence, extra) {
  box.className = "send-answer " + (ok ? "ok" : "failed");
  box.replaceChildren(paragraph(sentence));
  if (extra) box.append(extra);
}
