// Hardware screen: scan for printers and GSM modems, choose the default printer and the modem
// port, print a test receipt and open the cash drawer. Choosing defaults needs the right to
// manage settings; printing needs the right to create or edit, as the engine asks.

import { api, postJson } from "../lib/api.js";
import { button, field, heading, onSubmit, paragraph, submitButton } from "../lib/forms.js";
import { showError, showInfo } from "../lib/toasts.js";
import { can } from "./access.js";
import { registerScreen } from "./registry.js";

const list = (value) => (Array.isArray(value) ? value.filter((item) => item && typeof item === "object") : []);

function deviceTable(caption, rows, columns) {
  const wrap = document.createElement("div");
  wrap.className = "table-scroll";
  const table = document.createElement("table");
  table.className = "ws-table";
  const title = document.createElement("caption");
  title.className = "sr-only";
  title.textContent = caption;
  const head = document.createElement("tr");
  for (const [, label] of columns) {
    const th = document.createElement("th");
    th.scope = "col";
    th.textContent = label;
    head.append(th);
  }
  const thead = document.createElement("thead");
  thead.append(head);
  const body = document.createElement("tbody");
  for (const row of rows) {
    const tr = document.createElement("tr");
    for (const [key, label, render] of columns) {
      const td = document.createElement("td");
      td.dataset.label = label;
      if (render) td.append(render(row)); else td.textContent = String(row[key] ?? "");
      tr.append(td);
    }
    body.append(tr);
  }
  table.append(title, thead, body);
  wrap.append(table);
  return wrap;
}

function printerState(printer) {
  const span = document.createElement("span");
  span.textContent = String(printer.status || "Ready");
  if (printer.isDefault === true) {
    const tag = document.createElement("span");
    tag.className = "tag ok";
    tag.textContent = "System default";
    span.append(" ", tag);
  }
  return span;
}

function scanResults(scan) {
  const box = document.createElement("div");
  box.id = "hardwareScanResults";
  const printers = list(scan.printers);
  const modems = list(scan.modems);
  box.append(heading("Printers", 3));
  box.append(printers.length
    ? deviceTable("Printers found", printers, [["name", "Name"], ["port", "Port"], ["status", "Status", printerState]])
    : paragraph("No printers found.", "muted"));
  box.append(heading("GSM modems", 3));
  box.append(modems.length
    ? deviceTable("Modems found", modems, [["model", "Model"], ["port", "Port"], ["imei", "IMEI"], ["status", "Status"]])
    : paragraph("No modems found.", "muted"));
  if (scan.scannedAt) box.append(paragraph("Last scan: " + String(scan.scannedAt), "muted small"));
  return box;
}

// The choices of a select: the scanned names, with the saved one kept even when it is not attached now.
function choices(names, saved, emptyLabel) {
  const options = [["", emptyLabel]];
  for (const name of names) if (name && !options.some(([value]) => value === name)) options.push([name, name]);
  if (saved && !options.some(([value]) => value === saved)) options.push([saved, saved + " (not found in the last scan)"]);
  return options;
}

function defaultsForm(scan, settings) {
  const form = document.createElement("form");
  form.className = "ws-form";
  form.id = "hardwareDefaults";
  const editable = can("canManageSettings");
  const grid = document.createElement("div");
  grid.className = "field-grid";
  grid.append(
    field({ label: "Default printer", name: "defaultPrinter", type: "select", disabled: !editable,
      options: choices(list(scan.printers).map((p) => String(p.name || "")), String(settings.defaultPrinter || ""), "System default printer"),
      value: String(settings.defaultPrinter || "") }),
    field({ label: "GSM modem port", name: "modemPort", type: "select", disabled: !editable,
      options: choices(list(scan.modems).map((m) => String(m.port || "")), String(settings.modemPort || ""), "No modem"),
      value: String(settings.modemPort || "") }),
  );
  form.append(heading("Default devices", 3), grid);
  const actions = document.createElement("div");
  actions.className = "actions";
  if (editable) {
    actions.append(submitButton("Save devices"));
    onSubmit(form, async (values) => {
      await postJson("/api/orvane/integrations", { defaultPrinter: values.defaultPrinter, modemPort: values.modemPort });
      showInfo("Default devices saved.");
    });
  }
  if (can("canCreate") || can("canEdit")) {
    const printer = () => form.elements.defaultPrinter.value;
    actions.append(
      button("Print test receipt", () => runJob(actions, "/api/orvane/hardware/print", { printerName: printer() }), "", "\uf02f"),
      button("Open cash drawer", () => runJob(actions, "/api/orvane/hardware/cash-drawer", { printerName: printer() },
        (target) => "Sent the signal that opens the cash drawer to " + target + "."), "", "\uf09d"),
    );
  }
  if (!editable) form.append(paragraph("Only members who manage settings can change the default devices.", "muted small"));
  form.append(actions);
  return form;
}

// Sends a job to a printer; `sentence(target)` words what was sent when the engine's own
// sentence (about a print job) would not fit.
async function runJob(actions, path, body, sentence) {
  const buttons = Array.from(actions.querySelectorAll("button"));
  buttons.forEach((b) => { b.disabled = true; });
  try {
    const answer = await postJson(path, body);
    const message = String(answer.message || "Sent.");
    const target = / to (.+)\.$/.exec(message);
    showInfo(sentence ? sentence(target ? target[1] : body.printerName || "the printer") : message);
  } catch (error) {
    showError(error.message);
  } finally {
    buttons.forEach((b) => { b.disabled = false; });
  }
}

function render(section, scan, settings) {
  const head = document.createElement("div");
  head.className = "actions";
  const title = heading("Hardware");
  title.id = "hardwareTitle";
  const scanButton = button("Scan hardware", async () => {
    scanButton.disabled = true;
    scanButton.lastChild.textContent = "Scanning\u2026";
    try {
      const fresh = await postJson("/api/orvane/hardware/scan", {});
      render(section, fresh, settings);
      showInfo("Found " + list(fresh.printers).length + " printer(s) and " + list(fresh.modems).length + " modem(s).");
    } catch (error) {
      showError(error.message);
      scanButton.disabled = false;
      scanButton.lastChild.textContent = "Scan hardware";
    }
  }, "primary", "\uf002");
  scanButton.id = "hardwareScan";
  head.append(title, scanButton);
  section.replaceChildren(head, scanResults(scan), defaultsForm(scan, settings));
}

async function show(panel) {
  const section = document.createElement("section");
  section.className = "panel ws-form";
  section.setAttribute("aria-labelledby", "hardwareTitle");
  panel.replaceChildren(section);
  try {
    const info = await api("/api/orvane/info");
    const settings = info.integrations && typeof info.integrations === "object" ? info.integrations : {};
    const scan = info.hardware && typeof info.hardware === "object" ? info.hardware : {};
    render(section, scan, settings);
  } catch (error) {
    section.append(paragraph(error.message, "form-error"));
  }
}

registerScreen({ id: "hardware", title: "Hardware", glyph: "\uf02f", tab: "hardware", show });
