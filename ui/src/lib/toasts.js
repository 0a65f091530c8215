// Short messages in the corner: information fades after a few seconds, errors stay longer and
// are announced at once.

import { $ } from "./dom.js";

export function showToast(text, kind, lifetimeMs) {
  const box = document.createElement("div");
  box.className = "toast" + (kind === "error" ? " error" : "");
  box.setAttribute("role", kind === "error" ? "alert" : "status");
  const p = document.createElement("p");
  p.textContent = text;
  const close = document.createElement("button");
  close.type = "button";
  close.setAttribute("aria-label", "Dismiss message");
  close.textContent = "\u00d7";
  close.addEventListener("click", () => box.remove());
  box.append(p, close);
  const host = $("toasts");
  host.append(box);
  while (host.children.length > 4) host.firstChild.remove();
  setTimeout(() => box.remove(), lifetimeMs || (kind === "error" ? 12000 : 5000));
  return box;
}
export const showInfo = (text, lifetimeMs) => showToast(text, "info", lifetimeMs);
export const showError = (text) => showToast(text, "error");
