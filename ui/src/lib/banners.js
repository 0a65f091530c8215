// Banners across the top of the application: one line each, for a state of the whole program
// (the engine out of reach, an update waiting) rather than for one request.

// Shows the banner with this id, or changes its words; `actions` are buttons put after them.
export function showBanner(id, text, kind, actions) {
  const host = document.getElementById("banners");
  if (!host) return null;
  let banner = document.getElementById(id);
  if (!banner) {
    banner = document.createElement("div");
    banner.id = id;
    banner.setAttribute("role", kind === "error" ? "alert" : "status");
    host.append(banner);
  }
  banner.className = "banner" + (kind ? " " + kind : "");
  const words = document.createElement("p");
  words.textContent = text;
  banner.replaceChildren(words, ...(actions || []));
  return banner;
}

export function hideBanner(id) {
  const banner = document.getElementById(id);
  if (banner) banner.remove();
}
