// Workspace shell: fills the Workspace screen of the player with what this engine's workspace
// offers (name, version, the address phones on the same network use). Later workspace screens
// build on window.OrvanePlayer.workspaceHost().
(function () {
  "use strict";
  const player = window.OrvanePlayer;
  if (!player) return;
  const host = player.workspaceHost();

  function line(label, value) {
    const row = document.createElement("p");
    const name = document.createElement("strong");
    name.textContent = label + ": ";
    row.append(name, document.createTextNode(value));
    return row;
  }

  player.api("/api/orvane/info").then((info) => {
    const box = document.createElement("div");
    box.className = "workspace-info";
    if (info.appName) box.append(line("Application", String(info.appName)));
    if (info.version) box.append(line("Version", String(info.version) + (info.platform ? " (" + info.platform + ")" : "")));
    if (info.lanPhoneURL) box.append(line("Open on a phone on this network", String(info.lanPhoneURL)));
    if (info.update && info.update.status) box.append(line("Updates", String(info.update.status)));
    host.append(box);
  }).catch(() => {
    const note = document.createElement("p");
    note.className = "muted";
    note.textContent = "This engine does not offer workspace tools yet.";
    host.append(note);
  });
})();
