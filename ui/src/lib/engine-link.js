// Whether the engine answers. The first request that cannot reach it raises one banner (and
// keeps error messages of the failing requests out of the corner); the page then asks the
// engine now and then, and the banner goes as soon as it answers again.

import { hideBanner, showBanner } from "./banners.js";
import { quietErrorsWhile } from "./toasts.js";

const BANNER_ID = "engineBanner";
const RETRY_MS = 2000;
export const UNREACHABLE_TEXT = "The music engine cannot be reached. Check that Orvane Music is still running.";

// Shared by the player and workspace bundles of the page.
const link = window[Symbol.for("orvane.engineLink")] || (window[Symbol.for("orvane.engineLink")] = { down: false, timer: 0 });
quietErrorsWhile(() => link.down);

export const engineUnreachable = () => link.down;

async function probe() {
  link.timer = 0;
  try {
    await fetch("/app-icon.png", { method: "HEAD", cache: "no-store" });
    engineAnswered();
  } catch (ignored) {
    link.timer = setTimeout(probe, RETRY_MS);
  }
}

export function engineLost() {
  if (link.down) return;
  link.down = true;
  showBanner(BANNER_ID, UNREACHABLE_TEXT + " This page carries on when it answers again.", "error");
  link.timer = setTimeout(probe, RETRY_MS);
}

export function engineAnswered() {
  if (!link.down) return;
  link.down = false;
  clearTimeout(link.timer);
  link.timer = 0;
  hideBanner(BANNER_ID);
  window.dispatchEvent(new CustomEvent("orvane:engine-back"));
}
