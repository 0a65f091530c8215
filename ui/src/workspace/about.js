// About screen: what this engine's workspace offers (name, version, the address phones on the
// same network use, update status).

import { api } from "../lib/api.js";
import { registerScreen } from "./registry.js";
import { describeUpdate } from "./updates.js";

function line(label, value) {
  const row = document.createElement("p");
  const name = document.createElement("strong");
  name.textContent = label + ": ";
  row.append(name, document.createTextNode(value));
  return row;
}

async function show(panel) {
  const box = document.createElement("div");
  box.className = "workspace-info";
  panel.replaceChildren(box);
  try {
    const info = await api("/api/orvane/info");
    if (info.appName) box.append(line("Application", String(info.appName)));
    if (info.version) box.append(line("Version", String(info.version) + (info.platform ? " (" + info.platform + ")" : "")));
    if (info.lanPhoneURL) box.append(line("Open on a phone on this network", String(info.lanPhoneURL)));
    if (info.update && info.update.status) box.append(line("Updates", describeUpdate(info.update).text));
  } catch (error) {
    const note = document.createElement("p");
    note.className = "muted";
    note.textContent = "This engine does not offer workspace tools yet.";
    box.append(note);
  }
}

registerScreen({ id: "about", title: "About", glyph: "\uf05a", tab: "about", show });
