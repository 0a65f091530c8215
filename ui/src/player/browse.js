// Browse screen: the catalogue, filtered by category chips.

import { $, countOf } from "../lib/dom.js";
import { lists, state, ui } from "./state.js";

export function renderBrowse() {
  const categories = new Map();
  for (const t of state.catalog) {
    const c = t && typeof t.category === "string" ? t.category.trim() : "";
    if (c && categories.size < 12) categories.set(c.toLowerCase(), c);
  }
  const chips = $("categoryChips");
  chips.textContent = "";
  const names = [["", "All"]].concat(Array.from(categories.entries()));
  if (names.length > 2) {
    for (const [key, label] of names) {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "chip";
      b.textContent = label;
      b.setAttribute("aria-pressed", String(ui.category === key));
      b.addEventListener("click", () => { ui.category = key; renderBrowse(); });
      chips.append(b);
    }
  }
  const items = ui.category ? state.catalog.filter((t) => t && String(t.category || "").toLowerCase() === ui.category) : state.catalog;
  lists.browse.setItems(items, "The catalogue is empty. Scan a folder under \u201cThis computer\u201d or import files under \u201cOffline\u201d.");
  $("browseTitle").textContent = "Browse \u00b7 " + countOf(items.length, "track");
}
