// Form building blocks for the workspace screens: labelled fields, reading a form's values,
// and submitting with the engine's own sentence shown when it refuses.

import { showError } from "./toasts.js";

let fieldCount = 0;

// spec: { label, name, type ("text", "email", "tel", "number", "password", "checkbox",
// "select", "textarea"), value, required, maxLength, placeholder, autocomplete, inputMode,
// pattern, hint, options: [[value, label]], rows, disabled }
export function field(spec) {
  const id = "f" + ++fieldCount + "-" + spec.name;
  const wrap = document.createElement("div");
  wrap.className = "field" + (spec.type === "checkbox" ? " check" : "") + (spec.wide ? " wide" : "");
  const label = document.createElement("label");
  label.htmlFor = id;
  label.textContent = spec.label;
  let input;
  if (spec.type === "select") {
    input = document.createElement("select");
    for (const [value, text] of spec.options || []) input.append(new Option(text, value));
    if (spec.value !== undefined) input.value = String(spec.value);
  } else if (spec.type === "textarea") {
    input = document.createElement("textarea");
    input.rows = spec.rows || 4;
    input.value = spec.value === undefined ? "" : String(spec.value);
  } else {
    input = document.createElement("input");
    input.type = spec.type || "text";
    if (spec.type === "checkbox") input.checked = !!spec.value;
    else input.value = spec.value === undefined || spec.value === null ? "" : String(spec.value);
  }
  input.id = id;
  input.name = spec.name;
  if (spec.required) input.required = true;
  if (spec.maxLength) input.maxLength = spec.maxLength;
  if (spec.placeholder) input.placeholder = spec.placeholder;
  if (spec.autocomplete) input.autocomplete = spec.autocomplete;
  if (spec.inputMode) input.inputMode = spec.inputMode;
  if (spec.pattern) input.pattern = spec.pattern;
  if (spec.min !== undefined) input.min = String(spec.min);
  if (spec.disabled) input.disabled = true;
  if (spec.role) input.setAttribute("role", spec.role);
  if (spec.type === "checkbox") wrap.append(input, label); else wrap.append(label, input);
  if (spec.hint) {
    const hint = document.createElement("p");
    hint.className = "muted small hint";
    hint.id = id + "-hint";
    hint.textContent = spec.hint;
    input.setAttribute("aria-describedby", hint.id);
    wrap.append(hint);
  }
  return wrap;
}

// The named controls of a form: texts trimmed, check boxes as booleans, numbers as numbers.
export function formValues(form) {
  const values = {};
  for (const control of form.elements) {
    if (!control.name || control.disabled) continue;
    if (control.type === "checkbox") values[control.name] = control.checked;
    else if (control.type === "number") values[control.name] = control.value === "" ? 0 : Number(control.value);
    else values[control.name] = String(control.value).trim();
  }
  return values;
}

// The place under a form where its errors are read out.
export function formStatus(form) {
  let status = form.querySelector(":scope > .form-error");
  if (!status) {
    status = document.createElement("p");
    status.className = "form-error";
    status.setAttribute("role", "alert");
    form.append(status);
  }
  return status;
}

// Runs `action` for a submitted form with its buttons disabled. A refusal shows the engine's
// sentence under the form (and as a message); resolves with the action's result or null.
export function onSubmit(form, action) {
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const status = formStatus(form);
    status.textContent = "";
    const buttons = Array.from(form.querySelectorAll("button"));
    buttons.forEach((b) => { b.disabled = true; });
    try {
      await action(formValues(form), form);
    } catch (error) {
      status.textContent = error.message;
      showError(error.message);
    } finally {
      buttons.forEach((b) => { b.disabled = false; });
    }
  });
}

export function button(label, onClick, className, glyph) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "btn" + (className ? " " + className : "");
  if (glyph) {
    const g = document.createElement("span");
    g.className = "fa";
    g.setAttribute("aria-hidden", "true");
    g.textContent = glyph;
    b.append(g, document.createTextNode(" "));
  }
  b.append(document.createTextNode(label));
  if (onClick) b.addEventListener("click", onClick);
  return b;
}

export function submitButton(label) {
  const b = document.createElement("button");
  b.type = "submit";
  b.className = "btn primary";
  b.textContent = label;
  return b;
}

// A table head: one column heading a label. A label given as { hidden: "Actions" } is read
// out but not shown (a column of buttons needs no visible heading, but never an empty one).
export function tableHead(labels) {
  const headRow = document.createElement("tr");
  for (const label of labels) {
    const th = document.createElement("th");
    th.scope = "col";
    if (label && typeof label === "object") {
      const text = document.createElement("span");
      text.className = "sr-only";
      text.textContent = label.hidden;
      th.append(text);
    } else {
      th.textContent = label;
    }
    headRow.append(th);
  }
  const head = document.createElement("thead");
  head.append(headRow);
  return head;
}

export function heading(text, level) {
  const h = document.createElement("h" + (level || 2));
  h.textContent = text;
  return h;
}

export function paragraph(text, className) {
  const p = document.createElement("p");
  if (className) p.className = className;
  p.textContent = text;
  return p;
}
