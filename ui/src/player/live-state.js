// Keeps this screen up to date with what other screens save: the engine tells every open
// screen which state section changed (GET /api/state/events), and the screen fetches it.

import { withToken } from "../lib/session.js";
import { sectionChanged } from "./state.js";

let source = null;

function open() {
  if (source) source.close();
  source = new EventSource(withToken("/api/state/events"));
  source.addEventListener("change", (event) => {
    let change = null;
    try { change = JSON.parse(event.data); } catch (ignored) { return; }
    if (change && typeof change.section === "string" && typeof change.revision === "number") sectionChanged(change.section, change.revision);
  });
  // The browser reconnects by itself after a drop; the engine then names every section's
  // revision again, so nothing missed in between stays missed. A refused stream (the engine
  // busy) is not retried by the browser: try again a little later.
  const opened = source;
  source.addEventListener("error", () => {
    if (opened.readyState === EventSource.CLOSED && source === opened) setTimeout(() => { if (source === opened) open(); }, 5000);
  });
}

export function listenForChanges() {
  if (typeof EventSource === "undefined") return;
  open();
  window.addEventListener("orvane:session-changed", open);  // the address carries the sign-in token
  window.addEventListener("pagehide", () => { if (source) source.close(); });
  window.addEventListener("pageshow", (event) => { if (event.persisted) open(); });
}
