// Customers screen: the list kept for instant recall, with search, add, edit and delete.
// Add and edit need the right to create or edit records, delete the right to delete.

import { api, postJson } from "../lib/api.js";
import { confirmAction, openDialog } from "../lib/dialogs.js";
import { button, field, heading, onSubmit, submitButton } from "../lib/forms.js";
import { showError, showInfo } from "../lib/toasts.js";
import { VirtualList } from "../lib/virtual-list.js";
import { can } from "./access.js";
import { registerScreen } from "./registry.js";

const FIELDS = [
  { label: "Name", name: "name", required: true, maxLength: 120, autocomplete: "off" },
  { label: "Phone", name: "phone", type: "tel", maxLength: 40, autocomplete: "off" },
  { label: "E-mail", name: "email", type: "email", maxLength: 120, autocomplete: "off" },
  { label: "Tax PIN", name: "kraPin", maxLength: 20, autocomplete: "off" },
  { label: "Address", name: "address", maxLength: 200, autocomplete: "off" },
  { label: "NFC card or tag", name: "nfcTag", maxLength: 40, autocomplete: "off" },
  { label: "Notes", name: "notes", type: "textarea", rows: 3, maxLength: 1000, wide: true },
];

let customers = [];
let list = null;
let searchInput = null;

const mayAdd = () => can("canCreate");
const mayEdit = () => can("canEdit");
const mayDelete = () => can("canDelete");

function matches(customer, words) {
  const text = ["name", "phone", "email", "kraPin", "nfcTag", "address"].map((k) => String(customer[k] || "")).join(" ").toLowerCase();
  return words.every((word) => text.includes(word));
}

function refreshList() {
  if (!list) return;
  const words = searchInput.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const shown = words.length ? customers.filter((c) => matches(c, words)) : customers;
  list.setItems(shown, words.length ? "No customer matches \u201c" + searchInput.value.trim() + "\u201d." : "No customers yet.");
}

function setCustomers(answer) {
  customers = Array.isArray(answer.customers) ? answer.customers.filter((c) => c && typeof c === "object") : [];
  refreshList();
}

function customerRow(customer) {
  const row = document.createElement("div");
  row.className = "ws-row";
  const meta = document.createElement("div");
  meta.className = "meta";
  const name = document.createElement("b");
  name.className = "title";
  name.textContent = String(customer.name || "Unnamed");
  const detail = document.createElement("span");
  detail.textContent = [customer.phone, customer.email, customer.kraPin].filter(Boolean).join(" \u00b7 ") || "No contact details";
  meta.append(name, detail);
  row.append(meta);
  const label = String(customer.name || "customer");
  if (mayEdit()) {
    const edit = button("Edit", () => editCustomer(customer), "small", "\uf040");
    edit.setAttribute("aria-label", "Edit " + label);
    row.append(edit);
  }
  if (mayDelete()) {
    const remove = button("Delete", () => deleteCustomer(customer), "small", "\uf1f8");
    remove.setAttribute("aria-label", "Delete " + label);
    row.append(remove);
  }
  return row;
}

// The engine keeps one customer per name (letter case ignored) and phone: saving another with
// both the same replaces the stored one. This finds it first, other than the one edited.
const sameText = (a, b) => String(a || "").trim().toLowerCase() === String(b || "").trim().toLowerCase();
function storedTwin(values, customer) {
  return customers.find((c) => (!customer || c.id !== customer.id) && sameText(c.name, values.name)
    && String(c.phone || "").trim() === String(values.phone || "").trim()) || null;
}

// Says which stored customer the save would replace, and offers to open it instead or to
// replace it knowingly.
function twinNotice(form, twin, dialog) {
  const old = form.querySelector(".twin-notice");
  if (old) old.remove();
  const box = document.createElement("div");
  box.className = "twin-notice";
  box.setAttribute("role", "alert");
  const kept = [twin.email && "e-mail " + twin.email, twin.kraPin && "tax PIN " + twin.kraPin, twin.notes && "notes"].filter(Boolean);
  const p = document.createElement("p");
  p.textContent = "A customer named \u201c" + String(twin.name) + "\u201d with " + (twin.phone ? "the phone " + twin.phone : "no phone")
    + " is stored already. Saving replaces that record" + (kept.length ? ", and its " + kept.join(", ") + " would be lost." : ".");
  const actions = document.createElement("div");
  actions.className = "actions";
  actions.append(
    button("Open the stored customer", () => { dialog.close(); editCustomer(twin); }),
    button("Replace it", () => { form.dataset.replaces = String(twin.id); form.requestSubmit(); }, "danger"));
  box.append(p, actions);
  form.querySelector(".actions.end").before(box);
  actions.firstChild.focus();
}

function editCustomer(customer) {
  const form = document.createElement("form");
  form.className = "ws-form";
  const grid = document.createElement("div");
  grid.className = "field-grid";
  for (const spec of FIELDS) grid.append(field({ ...spec, value: customer ? customer[spec.name] : "" }));
  const actions = document.createElement("div");
  actions.className = "actions end";
  form.append(grid, actions);
  const dialog = openDialog(customer ? "Edit " + String(customer.name || "customer") : "Add a customer", form);
  actions.append(button("Cancel", () => dialog.close()), submitButton("Save customer"));
  onSubmit(form, async (values) => {
    const twin = storedTwin(values, customer);
    if (twin && form.dataset.replaces !== String(twin.id)) {
      twinNotice(form, twin, dialog);
      return;
    }
    // A new customer replacing a stored one takes its place (and its id).
    const id = customer && customer.id ? String(customer.id) : twin ? String(twin.id) : "";
    const body = id ? { ...values, id } : values;
    const answer = await postJson("/api/orvane/customers", body);
    setCustomers(answer);
    dialog.close("saved");
    showInfo(String(answer.message || "Customer saved."));
  });
  dialog.show();
  form.querySelector("input").focus();
}

async function deleteCustomer(customer) {
  if (!(await confirmAction("Delete the customer \u201c" + String(customer.name || "") + "\u201d?", "Delete"))) return;
  try {
    setCustomers(await api("/api/orvane/customers?id=" + encodeURIComponent(String(customer.id || "")), { method: "DELETE" }));
    showInfo("Customer deleted.");
  } catch (error) {
    showError("Could not delete the customer: " + error.message);
  }
}

async function show(panel) {
  const section = document.createElement("section");
  section.className = "panel ws-list-panel";
  section.setAttribute("aria-labelledby", "customersTitle");
  const head = document.createElement("div");
  head.className = "actions";
  const title = heading("Customers");
  title.id = "customersTitle";
  head.append(title);
  if (mayAdd()) head.append(button("Add customer", () => editCustomer(null), "primary", "\uf234"));
  const search = document.createElement("div");
  search.className = "field";
  search.innerHTML = '<label for="customerSearch" class="sr-only">Search customers</label>';
  searchInput = document.createElement("input");
  searchInput.type = "search";
  searchInput.id = "customerSearch";
  searchInput.placeholder = "Search by name, phone, e-mail or tax PIN";
  searchInput.autocomplete = "off";
  searchInput.addEventListener("input", refreshList);
  search.append(searchInput);
  const scroller = document.createElement("div");
  scroller.className = "vlist ws-vlist";
  scroller.id = "customerList";
  scroller.setAttribute("aria-labelledby", "customersTitle");
  section.append(head, search, scroller);
  panel.replaceChildren(section);
  if (list) list.destroy();
  list = new VirtualList(scroller, { renderRow: customerRow, emptyText: "Loading customers\u2026" });
  list.setItems([]);
  try {
    setCustomers(await api("/api/orvane/customers"));
  } catch (error) {
    list.setItems([], "Could not load the customers: " + error.message);
  }
}

registerScreen({ id: "customers", title: "Customers", glyph: "\uf2bb", tab: "customers", show });
