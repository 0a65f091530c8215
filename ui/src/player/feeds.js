// Feeds screen: RSS, Atom, JSON Feed or JSON track lists fetched through the engine.

import { withToken } from "../lib/session.js";
import { statusText } from "../lib/api.js";
import { $, GLYPH, countOf, iconButton } from "../lib/dom.js";
import { showError, showInfo } from "../lib/toasts.js";
import { lists, saveSettings, state, ui } from "./state.js";
import { isWebUrl } from "./tracks.js";

export const feeds = () => (Array.isArray(state.settings.feeds) ? state.settings.feeds.filter((f) => f && isWebUrl(f.url)) : []);

export function renderFeedChips() {
  const host = $("feedChips");
  host.textContent = "";
  for (const feed of feeds()) {
    const li = document.createElement("li");
    li.className = "chip";
    const open = document.createElement("button");
    open.type = "button";
    open.className = "x";
    const label = document.createElement("span");
    label.className = "label";
    label.textContent = feed.title || feed.url;
    open.append(label);
    open.setAttribute("aria-pressed", String(ui.activeFeed === feed.url));
    open.addEventListener("click", () => loadFeed(feed.url));
    li.classList.toggle("active", ui.activeFeed === feed.url);
    li.append(open, iconButton(GLYPH.remove, "Remove feed " + (feed.title || feed.url), () => removeFeed(feed.url), "x"));
    host.append(li);
  }
}

async function fetchFeedText(url) {
  let response;
  try {
    response = await fetch(withToken("/api/media/fetch?url=" + encodeURIComponent(url)), { cache: "no-store" });
  } catch (error) {
    throw new Error("The music engine cannot be reached.");
  }
  const text = await response.text();
  if (response.ok) return { text, type: response.headers.get("Content-Type") || "" };
  let message = statusText(response.status);
  try {
    const data = JSON.parse(text);
    if (data && data.error) message = data.httpStatus ? reachedButRefused(data.httpStatus) : data.error;
  } catch (ignored) { /* not JSON */ }
  throw new Error(message);
}

// The feed's server answered, so the connection is fine: say what it answered.
function reachedButRefused(status) {
  if (status === 404 || status === 410) return "The server was reached, but there is no feed at that address (error " + status + "). Check the address.";
  if (status === 401 || status === 403) return "The server was reached, but it does not let this player read that feed (error " + status + ").";
  if (status >= 500) return "The feed\u2019s server has a problem right now (error " + status + "). Try again later.";
  return "The server was reached, but it refused to send the feed (error " + status + ").";
}

const FEED_ROOTS = ["rss", "feed", "rdf"];
const WEB_PAGE_START = /^(?:<\?xml[^>]*>\s*)?(?:<!--[\s\S]*?-->\s*)*(?:<!doctype\s+html|<html[\s>])/i;
const NOT_A_FEED = "That address gives a web page, not a feed. Use the address of the RSS, Atom or JSON feed itself.";

// Reads RSS, Atom, JSON Feed or a plain JSON list of tracks into playable episodes.
function parseFeed(text, feedUrl) {
  const trimmed = text.trim();
  if (trimmed.startsWith("<")) {
    if (WEB_PAGE_START.test(trimmed)) throw new Error(NOT_A_FEED);
    const doc = new DOMParser().parseFromString(trimmed, "application/xml");
    if (doc.querySelector("parsererror")) throw new Error("That address did not give a readable RSS feed.");
    const root = doc.documentElement.localName.toLowerCase();
    if (root === "html") throw new Error(NOT_A_FEED);
    if (!FEED_ROOTS.includes(root)) throw new Error("That address gives an XML document that is not an RSS or Atom feed.");
    const channelTitle = (doc.querySelector("channel > title, feed > title") || {}).textContent || "";
    const channelImage = doc.querySelector("channel > image > url");
    const itunesImage = Array.from(doc.getElementsByTagName("*")).find((n) => n.localName === "image" && n.getAttribute("href"));
    const image = channelImage ? channelImage.textContent.trim() : itunesImage ? itunesImage.getAttribute("href") : "";
    const items = Array.from(doc.querySelectorAll("item, entry")).map((item) => {
      const enclosure = item.querySelector("enclosure[url]") || item.querySelector("link[rel='enclosure'][href]");
      const url = enclosure ? (enclosure.getAttribute("url") || enclosure.getAttribute("href")) : "";
      const date = item.querySelector("pubDate, published, updated");
      return {
        id: "feed:" + url, title: ((item.querySelector("title") || {}).textContent || "").trim() || "Episode",
        artist: channelTitle.trim() || "Online feed", album: date ? date.textContent.trim().slice(0, 16) : "",
        url, artwork: image || "", category: "Podcast",
      };
    }).filter((t) => isWebUrl(t.url));
    return { title: channelTitle.trim(), episodes: items };
  }
  let data;
  try { data = JSON.parse(trimmed); } catch (error) { throw new Error("That address did not give an RSS or JSON feed."); }
  const list = Array.isArray(data) ? data : (data.items || data.episodes || data.tracks || []);
  const feedTitle = Array.isArray(data) ? "" : String(data.title || data.name || "");
  const episodes = (Array.isArray(list) ? list : []).map((item) => {
    if (!item || typeof item !== "object") return null;
    const attachment = Array.isArray(item.attachments) && item.attachments[0] ? item.attachments[0].url : "";
    const url = String(item.url && /\.(mp3|m4a|aac|ogg|opus|wav|flac|webm)(\?|$)/i.test(item.url) ? item.url
      : attachment || item.audio || item.enclosure || item.stream || item.url || "");
    return {
      id: "feed:" + url, title: String(item.title || item.name || "Episode"), artist: String(item.artist || item.author && item.author.name || feedTitle || "Online feed"),
      album: String(item.album || item.date_published || "").slice(0, 16), url,
      artwork: String(item.artwork || item.image || item.banner_image || data.icon || ""), category: item.live ? "Radio" : "Podcast",
    };
  }).filter((t) => t && isWebUrl(t.url));
  return { title: feedTitle || new URL(feedUrl).host, episodes };
}

async function loadFeed(url) {
  ui.activeFeed = url;
  renderFeedChips();
  lists.feed.setItems([], "Loading the feed\u2026");
  try {
    const { text } = await fetchFeedText(url);
    const parsed = parseFeed(text, url);
    ui.feedEpisodes = parsed.episodes;
    lists.feed.setItems(parsed.episodes, "This feed has no playable episodes.");
    return parsed;
  } catch (error) {
    lists.feed.setItems([], "Could not load this feed: " + error.message);
    showError("Could not load the feed: " + error.message);
    return null;
  }
}

// Opening the screen shows the episodes of the feed last open, or of the first feed.
export function openFirstFeed() {
  const list = feeds();
  if (ui.activeFeed && list.some((f) => f.url === ui.activeFeed)) return;
  if (list.length) loadFeed(list[0].url);
}

export async function addFeed(event) {
  event.preventDefault();
  const url = $("feedUrl").value.trim();
  if (!isWebUrl(url)) { showError("Please enter a valid web address starting with http:// or https://."); return; }
  const known = feeds().find((f) => sameAddress(f.url, url));
  if (known) {
    showInfo("\u201c" + (known.title || known.url) + "\u201d is already in your feeds.");
    $("feedUrl").value = "";
    loadFeed(known.url);
    return;
  }
  const parsed = await loadFeed(url);
  if (!parsed) return;
  $("feedUrl").value = "";
  saveSettings({ feeds: feeds().concat([{ url, title: parsed.title || url }]) });
  renderFeedChips();
  showInfo("Feed added: " + countOf(parsed.episodes.length, "episode") + ".");
}

// Two ways of writing one address (host case, a trailing slash) are the same feed.
function sameAddress(a, b) {
  const canonical = (u) => { try { return new URL(u.trim()).href.replace(/\/$/, ""); } catch (ignored) { return u.trim(); } };
  return canonical(a) === canonical(b);
}

function removeFeed(url) {
  saveSettings({ feeds: feeds().filter((f) => f.url !== url) });
  if (ui.activeFeed === url) { ui.activeFeed = ""; lists.feed.setItems([], "Choose a feed above."); }
  renderFeedChips();
}
