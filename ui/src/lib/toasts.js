// Short messages in the corner, one queue for the whole page: at most two show at once, a
// message already showing or waiting is counted again instead of repeated, information leaves
// by itself and an error stays (showing, or waiting behind newer news) until it is dismissed. The box sits above the now-playing bar,
// so no message ever covers the player's controls.
//
// The player and the workspace are separate bundles of the same page: the queue hangs on the
// window so both fill the same one.

import { $ } from "./dom.js";

const MAX_VISIBLE = 2;
const INFO_LIFETIME_MS = 5000;
// Information that waited this long behind other messages is no news any more.
const STALE_AFTER_MS = 20000;

const queue = window[Symbol.for("orvane.toasts")] || (window[Symbol.for("orvane.toasts")] = { shown: [], waiting: [], quiet: () => false });

// While this returns true, errors are not shown (a banner already says what is wrong).
export function quietErrorsWhile(check) {
  queue.quiet = check;
}

function placeAboveBar(host) {
  const bar = document.querySelector(".nowbar");
  if (!bar) return;
  const top = bar.getBoundingClientRect().top;
  if (top > 0) host.style.bottom = Math.max(8, window.innerHeight - top + 8) + "px";
}

function build(entry) {
  const box = document.createElement("div");
  box.className = "toast" + (entry.kind === "error" ? " error" : "");
  box.setAttribute("role", entry.kind === "error" ? "alert" : "status");
  const p = document.createElement("p");
  p.textContent = entry.text;
  const count = document.createElement("span");
  count.className = "toast-count";
  const close = document.createElement("button");
  close.type = "button";
  close.setAttribute("aria-label", "Dismiss message");
  close.textContent = "\u00d7";
  close.addEventListener("click", () => remove(entry));
  box.append(p, count, close);
  entry.box = box;
  entry.count = count;
}

function armTimer(entry) {
  clearTimeout(entry.timer);
  if (entry.kind !== "error") entry.timer = setTimeout(() => remove(entry), entry.lifetime);
}

function display(entry) {
  const host = $("toasts");
  if (!host) return;
  queue.shown.push(entry);
  placeAboveBar(host);
  host.append(entry.box);
  armTimer(entry);
}

function remove(entry) {
  clearTimeout(entry.timer);
  entry.box.remove();
  queue.shown = queue.shown.filter((e) => e !== entry);
  queue.waiting = queue.waiting.filter((e) => e !== entry);
  showWaiting();
}

// The newest message is shown at once: when both places are taken, the oldest error shown
// steps back to wait (it is not dismissed) and returns when a place is free. Two messages
// that leave by themselves are waited for.
function makeRoom() {
  if (queue.shown.length < MAX_VISIBLE) return true;
  const error = queue.shown.find((e) => e.kind === "error");
  if (!error) return false;
  error.box.remove();
  queue.shown = queue.shown.filter((e) => e !== error);
  queue.waiting.unshift(error);
  return true;
}

function showWaiting() {
  while (queue.shown.length < MAX_VISIBLE && queue.waiting.length) {
    const next = queue.waiting.shift();
    if (next.kind !== "error" && Date.now() - next.queuedAt > STALE_AFTER_MS) continue;
    display(next);
  }
}

// Boxes taken out of the page by other code count as dismissed.
function forgetDetached() {
  const before = queue.shown.length;
  queue.shown = queue.shown.filter((e) => e.box.isConnected);
  if (queue.shown.length !== before) showWaiting();
}

// Returns a handle whose remove() takes the message away (shown or still waiting).
export function showToast(text, kind, lifetimeMs) {
  forgetDetached();
  const message = String(text);
  const type = kind === "error" ? "error" : "info";
  if (type === "error" && queue.quiet()) return null;
  const same = queue.shown.concat(queue.waiting).find((e) => e.text === message && e.kind === type);
  if (same) {
    same.repeats += 1;
    same.count.textContent = "\u00d7" + same.repeats;
    same.count.setAttribute("aria-label", same.repeats + " times");
    if (queue.shown.includes(same)) armTimer(same);
    return same.handle;
  }
  const entry = { text: message, kind: type, lifetime: lifetimeMs || INFO_LIFETIME_MS, repeats: 1, queuedAt: Date.now() };
  build(entry);
  entry.handle = { element: entry.box, remove: () => remove(entry) };
  if (makeRoom()) display(entry); else queue.waiting.push(entry);
  return entry.handle;
}

export const showInfo = (text, lifetimeMs) => showToast(text, "info", lifetimeMs);
export const showError = (text) => showToast(text, "error");
