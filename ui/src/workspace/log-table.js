// A read-only table of log entries (audit, notifications), newest first.

import { tableHead } from "../lib/forms.js";

export function logTable(caption, columns, entries, emptyText) {
  if (!entries.length) {
    const empty = document.createElement("p");
    empty.className = "muted";
    empty.textContent = emptyText;
    return empty;
  }
  const table = document.createElement("table");
  table.className = "ws-table log";
  const cap = document.createElement("caption");
  cap.className = "sr-only";
  cap.textContent = caption;
  const head = tableHead(columns.map(([, label]) => label));
  const body = document.createElement("tbody");
  for (const entry of entries) {
    const row = document.createElement("tr");
    for (const [key, label] of columns) {
      const cell = document.createElement("td");
      cell.dataset.label = label;
      cell.textContent = String(entry[key] === undefined || entry[key] === null ? "" : entry[key]);
      row.append(cell);
    }
    body.append(row);
  }
  table.append(cap, head, body);
  const scroller = document.createElement("div");
  scroller.className = "table-scroll";
  scroller.append(table);
  return scroller;
}
