// Payments screen: charge a customer through Paystack (an M-Pesa prompt on the phone, or a
// hosted checkout link) or PayPal (a checkout link, opened here or in this computer's browser),
// then watch the payment until the provider reports it paid. Starting a payment needs the right
// to create or edit; checking one needs none.

import { api, postJson } from "../lib/api.js";
import { button, field, heading, onSubmit, paragraph, submitButton } from "../lib/forms.js";
import { showError, showInfo } from "../lib/toasts.js";
import { can } from "./access.js";
import { registerScreen } from "./registry.js";

const POLL_MS = 2500;
const POLL_LIMIT_MS = 15 * 60 * 1000;
const isWebLink = (url) => /^https?:\/\//i.test(String(url || ""));

// The payment being watched: one at a time.
let watch = null;

function stopWatching() {
  if (watch && watch.timer) clearTimeout(watch.timer);
  watch = null;
}

function setState(box, state, text) {
  box.dataset.state = state;
  const tag = box.querySelector(".payment-state");
  tag.className = "payment-state tag " + (state === "paid" ? "ok" : "waiting");
  tag.textContent = state === "paid" ? "Paid" : state === "stopped" ? "Not confirmed" : "Pending";
  box.querySelector(".payment-detail").textContent = text;
  // The start's "watching for confirmation" words hold only while the payment is watched.
  const started = box.querySelector(".payment-message");
  if (started) started.hidden = state !== "pending";
}

// The currency Paystack charges in (the integration setting); PayPal orders are in US dollars.
let paystackCurrency = "";
async function readPaystackCurrency() {
  try {
    const info = await api("/api/orvane/info");
    paystackCurrency = String((info.integrations && info.integrations.paystackCurrency) || "").toUpperCase();
  } catch (ignored) { /* the amount is shown without its currency */ }
}
const currencyOf = (provider) => (provider === "paypal" ? "USD" : paystackCurrency);

async function checkOnce(current) {
  const path = current.provider === "paypal"
    ? "/api/orvane/customer-paypal/verify?orderId=" + encodeURIComponent(current.id)
    : "/api/orvane/customer-paystack/verify?reference=" + encodeURIComponent(current.id);
  try {
    const answer = await api(path, { accept: (data) => data.ok === false && typeof data.error === "string" });
    if (watch !== current) return;
    if (answer.ok === false) {
      setState(current.box, "stopped", String(answer.error));
      return stopWatching();
    }
    if (answer.paid === true) {
      const currency = currencyOf(current.provider);
      const amount = typeof answer.amount === "number" ? " \u00b7 " + answer.amount.toFixed(2) + (currency ? " " + currency : "") : "";
      setState(current.box, "paid", "Payment confirmed (" + String(answer.status || "paid") + ")" + amount + ".");
      showInfo("Payment " + current.id + " confirmed.");
      return stopWatching();
    }
    setState(current.box, "pending", "Waiting for the customer \u2014 status: " + String(answer.status || "pending") + ".");
  } catch (error) {
    if (watch !== current) return;
    setState(current.box, "pending", "Could not check just now: " + error.message);
  }
  if (watch !== current) return;
  if (!current.box.isConnected || Date.now() - current.started > POLL_LIMIT_MS) {
    setState(current.box, "stopped", "Stopped watching. Use \u201cCheck now\u201d to look again.");
    watch = null;
    return;
  }
  current.timer = setTimeout(() => checkOnce(current), POLL_MS);
}

function startWatching(box, provider, id) {
  stopWatching();
  watch = { provider, id, box, started: Date.now(), timer: null };
  setState(box, "pending", "Waiting for the customer\u2026");
  checkOnce(watch);
}

function link(url, text) {
  const a = document.createElement("a");
  a.href = url;
  a.target = "_blank";
  a.rel = "noopener noreferrer";
  a.textContent = text;
  a.className = "btn small";
  return a;
}

// Shows a started payment: its message, its checkout link and the watched state.
function showStarted(box, provider, id, message, checkoutUrl) {
  const state = document.createElement("p");
  state.className = "payment-line";
  const tag = document.createElement("span");
  tag.className = "payment-state tag waiting";
  const ref = document.createElement("b");
  ref.textContent = id;
  state.append(tag, " ", ref);
  const detail = paragraph("", "payment-detail muted");
  detail.setAttribute("aria-live", "polite");
  const actions = document.createElement("div");
  actions.className = "actions";
  if (isWebLink(checkoutUrl)) {
    actions.append(link(checkoutUrl, provider === "paypal" ? "Open PayPal checkout" : "Open Paystack checkout"));
    if (provider === "paypal") {
      actions.append(button("Open in browser", async () => {
        try {
          await postJson("/api/orvane/open-url", { url: checkoutUrl });
          showInfo("Checkout opened in this computer's browser.");
        } catch (error) {
          showError(error.message);
        }
      }, "small"));
    }
  }
  actions.append(button("Check now", () => startWatching(box, provider, id), "small"));
  box.hidden = false;
  box.replaceChildren(paragraph(message, "payment-message"), state, detail, actions);
  box.scrollIntoView({ block: "nearest" });
  startWatching(box, provider, id);
}

function amountField(label, name) {
  const wrap = field({ label, name, type: "number", required: true, min: 0.01, inputMode: "decimal" });
  wrap.querySelector("input").step = "any";
  return wrap;
}

function paystackForm(box) {
  const form = document.createElement("form");
  form.className = "ws-form";
  form.id = "paystackForm";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    amountField("Amount", "amount"),
    field({ label: "Customer phone (M-Pesa)", name: "phone", type: "tel", maxLength: 40, autocomplete: "off" }),
    field({ label: "Customer e-mail (receipt)", name: "email", type: "email", maxLength: 120, autocomplete: "off" }),
    field({ label: "Description", name: "description", maxLength: 200, autocomplete: "off" }),
    field({ label: "Send a checkout link instead of a phone prompt", name: "hostedOnly", type: "checkbox" }),
  );
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Charge with Paystack"));
  form.append(heading("Paystack / M-Pesa", 3), grid, actions);
  onSubmit(form, async (values) => {
    const answer = await postJson("/api/orvane/customer-paystack/charge", values);
    showStarted(box, "paystack", String(answer.reference), String(answer.message || "Payment started."), answer.authorization_url);
  });
  return form;
}

function paypalForm(box) {
  const form = document.createElement("form");
  form.className = "ws-form";
  form.id = "paypalForm";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    amountField("Amount (USD)", "amountUsd"),
    field({ label: "Description", name: "description", maxLength: 200, autocomplete: "off" }),
    field({ label: "Open the checkout in this computer's browser", name: "openBrowser", type: "checkbox" }),
  );
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(submitButton("Create PayPal order"));
  form.append(heading("PayPal", 3), grid, actions);
  onSubmit(form, async (values) => {
    const answer = await postJson("/api/orvane/customer-paypal/create", values);
    showStarted(box, "paypal", String(answer.orderId), String(answer.message || "Order created."), answer.approve_url);
  });
  return form;
}

function show(panel) {
  stopWatching();
  const section = document.createElement("section");
  section.className = "panel";
  section.setAttribute("aria-labelledby", "paymentsTitle");
  const title = heading("Customer payments");
  title.id = "paymentsTitle";
  const box = document.createElement("div");
  box.id = "paymentStatus";
  box.className = "payment-status";
  box.setAttribute("role", "status");
  box.hidden = true;
  // The watched payment stands above the forms, where a phone shows it after a charge.
  section.append(title, box);
  if (can("canCreate") || can("canEdit")) {
    section.append(paystackForm(box), paypalForm(box));
  } else {
    section.append(paragraph("Only members who may create or edit records can take payments.", "muted"));
  }
  panel.replaceChildren(section);
  readPaystackCurrency();
}

registerScreen({ id: "payments", title: "Payments", glyph: "\uf09d", tab: "customers", show });
