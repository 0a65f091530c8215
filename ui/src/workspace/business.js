// Business profile screen: the business details and tax PIN printed on receipts and documents.
// Members who may not manage settings see the details without a save button.

import { api, postJson } from "../lib/api.js";
import { field, heading, onSubmit, paragraph, submitButton } from "../lib/forms.js";
import { showInfo } from "../lib/toasts.js";
import { can } from "./access.js";
import { registerScreen } from "./registry.js";

const FIELDS = [
  { label: "Business name", name: "businessName", maxLength: 120, autocomplete: "organization" },
  { label: "Tax PIN", name: "kraPin", maxLength: 20, autocomplete: "off" },
  { label: "Phone", name: "phone", type: "tel", maxLength: 40, autocomplete: "tel" },
  { label: "E-mail", name: "email", type: "email", maxLength: 120, autocomplete: "email" },
  { label: "Address", name: "address", maxLength: 200, autocomplete: "street-address" },
  { label: "Website", name: "website", maxLength: 200, autocomplete: "url", inputMode: "url", placeholder: "amani.example" },
  { label: "Receipt footer", name: "receiptFooter", type: "textarea", rows: 2, maxLength: 300, wide: true },
];

// A website as people type it ("amani.example"): the scheme is added when it is missing.
export function websiteAddress(text) {
  const typed = String(text || "").trim();
  if (!typed) return "";
  const address = /^[a-z][a-z0-9+.-]*:\/\//i.test(typed) ? typed : "https://" + typed;
  let url;
  try { url = new URL(address); } catch (ignored) { url = null; }
  if (!url || !/^https?:$/.test(url.protocol) || !url.hostname.includes(".") || /\s/.test(typed)) {
    throw new Error("Enter the website as a web address, for example amani.example or https://amani.example.");
  }
  return address;
}

async function show(panel) {
  const form = document.createElement("form");
  form.className = "panel ws-form";
  form.id = "businessForm";
  panel.replaceChildren(form);
  let profile = {};
  try {
    const answer = await api("/api/orvane/business-profile");
    profile = answer.profile && typeof answer.profile === "object" ? answer.profile : {};
  } catch (error) {
    form.append(paragraph(error.message, "form-error"));
    return;
  }
  const editable = can("canManageSettings");
  const grid = document.createElement("div");
  grid.className = "field-grid";
  for (const spec of FIELDS) grid.append(field({ ...spec, value: profile[spec.name], disabled: !editable }));
  form.append(heading("Business profile"), grid);
  if (!editable) {
    form.append(paragraph("Only members who manage settings can change these details.", "muted small"));
    return;
  }
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Save business details"));
  form.append(actions);
  onSubmit(form, async (values) => {
    values.website = websiteAddress(values.website);
    form.elements.website.value = values.website;
    const answer = await postJson("/api/orvane/business-profile", values);
    showInfo(String(answer.message || "Business details saved."));
  });
}

registerScreen({ id: "business", title: "Business", glyph: "\uf1ad", tab: "business", show });
