// Integration settings: payment accounts, MSpace bulk SMS, the SMS, e-mail and WhatsApp providers,
// the modem and printer, team sync and desktop notices. Secrets are never shown back: the engine
// sends only whether one is saved and its mask, a blank secret field keeps the saved one, and
// "Clear" removes it. Members who may not manage settings see the settings without a save button.

import { postJson } from "../lib/api.js";
import { field, heading, onSubmit, paragraph, submitButton } from "../lib/forms.js";
import { showInfo } from "../lib/toasts.js";
import { can } from "./access.js";
import { CHANNELS, PROVIDERS, channelFields, isSecretMember, savedIntegrations } from "./providers.js";
import { registerScreen } from "./registry.js";

const CONFIG_PREFIX = "config:";   // config:<channel>:<member>
const CLEAR_PREFIX = "clear:";     // clear:<channel>:<member>

function fieldset(title, ...children) {
  const set = document.createElement("fieldset");
  set.className = "ws-fieldset";
  const legend = document.createElement("legend");
  legend.textContent = title;
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(...children.flat());
  set.append(legend, grid);
  return set;
}

// A secret: an empty password field showing the saved mask as its hint, and a "Clear" box.
function secretFields(label, name, configured, mask, clearName, editable) {
  const parts = [field({
    label, name, type: "password", autocomplete: "new-password", disabled: !editable,
    placeholder: configured ? "Saved (" + (mask || "hidden") + ") \u2014 type to replace" : "Not set",
  })];
  if (clearName) parts.push(field({ label: "Clear the saved " + label.toLowerCase(), name: clearName, type: "checkbox", value: false, disabled: !editable || !configured }));
  return parts;
}

const text = (view, member) => (typeof view[member] === "string" ? view[member] : "");

function providerSection(view, channel, editable) {
  const spec = PROVIDERS[channel];
  const config = view[spec.configMember] && typeof view[spec.configMember] === "object" ? view[spec.configMember] : {};
  const chosen = text(view, spec.setting) || spec.providers[0][0];
  const select = field({ label: "Provider", name: spec.setting, type: "select", value: chosen, disabled: !editable,
    options: spec.providers.map(([value, label]) => [value, label]) });
  const fields = channelFields(channel).map((f) => {
    const saved = typeof config[f.member] === "string" ? config[f.member] : "";
    const name = CONFIG_PREFIX + channel + ":" + f.member;
    const parts = isSecretMember(f.member)
      ? secretFields(f.label, name, saved !== "", saved, CLEAR_PREFIX + channel + ":" + f.member, editable)
      : [field({ label: f.label, name, type: f.type || "text", value: saved, disabled: !editable, autocomplete: "off" })];
    for (const part of parts) part.dataset.providers = f.providers.join(" ");
    return parts;
  });
  const title = CHANNELS.find(([value]) => value === channel)[1] + " provider";
  const set = fieldset(title, select, ...fields);
  set.dataset.channel = channel;
  const showChosen = () => {
    const provider = set.querySelector("select").value;
    for (const part of set.querySelectorAll("[data-providers]")) part.hidden = !part.dataset.providers.split(" ").includes(provider);
  };
  set.querySelector("select").addEventListener("change", showChosen);
  showChosen();
  return set;
}

// The request: top-level members as they are, each provider configuration rebuilt whole from the
// one shown (other providers' members kept; a secret left blank goes back as its mask, which the
// engine keeps; a cleared one is left out, which removes it).
function saveRequest(values, view) {
  const request = {};
  const configs = {};
  for (const channel of Object.keys(PROVIDERS)) {
    const member = PROVIDERS[channel].configMember;
    configs[channel] = view[member] && typeof view[member] === "object" ? { ...view[member] } : {};
  }
  for (const [name, value] of Object.entries(values)) {
    if (name.startsWith(CLEAR_PREFIX)) continue;
    if (!name.startsWith(CONFIG_PREFIX)) { request[name] = value; continue; }
    const [channel, member] = name.slice(CONFIG_PREFIX.length).split(":");
    if (values[CLEAR_PREFIX + channel + ":" + member] === true) delete configs[channel][member];
    else if (value !== "" || !isSecretMember(member)) configs[channel][member] = value;
  }
  for (const channel of Object.keys(PROVIDERS)) request[PROVIDERS[channel].configMember] = configs[channel];
  return request;
}

// What each control showed when the form was drawn, to tell which sections were changed.
const controlValue = (control) => (control.type === "checkbox" ? String(control.checked) : control.value);
const shownValues = new WeakMap();
function rememberShownValues(form) {
  for (const control of form.elements) if (control.name) shownValues.set(control, controlValue(control));
}

// The titles of the form's sections where a control differs from what the form showed first.
function changedSections(form) {
  const differs = (control) => control.name && shownValues.has(control) && shownValues.get(control) !== controlValue(control);
  return Array.from(form.querySelectorAll("fieldset")).filter((set) => Array.from(set.elements).some(differs))
    .map((set) => set.querySelector("legend").textContent);
}

async function show(panel) {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "integrationsForm";
  form.autocomplete = "off";
  panel.replaceChildren(form);
  let view;
  try {
    view = await savedIntegrations();
  } catch (error) {
    form.append(paragraph(error.message, "form-error"));
    return;
  }
  const editable = can("canManageSettings");
  const t = (label, name, extra) => field({ label, name, value: text(view, name), disabled: !editable, autocomplete: "off", ...extra });
  form.append(
    heading("Integrations"),
    fieldset("Paystack (M-Pesa and cards)",
      t("Public key", "paystackPublicKey"),
      secretFields("Secret key", "paystackSecretKey", view.paystackSecretConfigured === true, view.paystackSecretMask, "clearPaystackSecret", editable),
      t("Currency", "paystackCurrency", { maxLength: 3 })),
    fieldset("PayPal",
      t("Client ID", "paypalClientId"),
      secretFields("Client secret", "paypalClientSecret", view.paypalSecretConfigured === true, view.paypalSecretMask, "clearPaypalSecret", editable),
      t("Mode", "paypalMode", { type: "select", options: [["live", "Live"], ["sandbox", "Sandbox"]] })),
    fieldset("MSpace bulk SMS",
      t("Send address", "mspaceEndpoint", { type: "url", wide: true }),
      secretFields("Secret key", "mspaceApiKey", view.mspaceApiKeyConfigured === true, view.mspaceApiKeyMask, "clearMspaceApiKey", editable),
      t("Username", "mspaceUsername"),
      t("Sender ID", "mspaceSenderId"),
      t("Request form", "mspaceMethod", { type: "select", options: [["POST_JSON", "POST (JSON)"], ["POST_XML", "POST (XML)"], ["GET", "GET"]] }),
      t("Default SMS channel", "defaultSmsChannel", { type: "select", options: [["mspace", "MSpace"], ["modem", "GSM modem"]] })),
    ...Object.keys(PROVIDERS).map((channel) => providerSection(view, channel, editable)),
    fieldset("Modem and printer",
      t("Modem port", "modemPort", { placeholder: "/dev/ttyUSB0" }),
      t("Modem model", "modemModel"),
      t("SIM network", "simNetwork"),
      t("Default printer", "defaultPrinter")),
    fieldset("Team sync and notices",
      t("Sync room code", "syncRoomCode"),
      secretFields("Sync password", "syncPasskey", view.syncPasskeyConfigured === true, "", "", editable),
      field({ label: "Team cloud sync", name: "cloudSyncEnabled", type: "checkbox", value: view.cloudSyncEnabled === true, disabled: !editable }),
      field({ label: "Desktop notifications", name: "notificationsEnabled", type: "checkbox", value: view.notificationsEnabled !== false, disabled: !editable })));
  if (!editable) {
    form.append(paragraph("Only members who manage settings can change these settings.", "muted small"));
    return;
  }
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Save integrations"));
  form.append(actions);
  rememberShownValues(form);
  onSubmit(form, async (values) => {
    const changed = changedSections(form);
    await postJson("/api/orvane/integrations", saveRequest(values, view));
    showInfo(changed.length ? "Saved the settings of " + changed.join(", ") + "." : "Nothing was changed; the settings stay as they were.");
    await show(panel);
  });
}

registerScreen({ id: "integrations", title: "Integrations", glyph: "\uf1e6", tab: "integrations", show });
