// Calls to the engine's JSON API. Every call carries the staff sign-in token when there is one;
// an answer asking for a sign-in raises the sign-in screen.

import { engineAnswered, engineLost, UNREACHABLE_TEXT } from "./engine-link.js";
import { announceSignInRequired, withToken } from "./session.js";

export function statusText(status) {
  if (status === 404) return "This engine does not offer that feature yet.";
  if (status === 403) return "The engine refused this request.";
  if (status === 413) return "That file is too large to send to the engine.";
  if (status >= 500) return "The engine ran into a problem (" + status + "). Please try again.";
  return "The engine answered with an unexpected reply (" + status + ").";
}

// Resolves with the answer when `ok` is true (or when `accept` says the answer is usable);
// otherwise rejects with the engine's own sentence, or a plain one when it gave none.
// `opts.sent` is a fetch of this address already on its way (sent before the page's scripts ran).
export async function api(path, options) {
  const opts = options || {};
  const init = { method: opts.method || (opts.body !== undefined ? "POST" : "GET"), cache: "no-store", signal: opts.signal };
  if (opts.body !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(opts.body);
  }
  let response;
  try {
    response = await (opts.sent || fetch(withToken(path), init));
  } catch (error) {
    if (error && error.name === "AbortError") throw error;
    engineLost();
    const lost = new Error(UNREACHABLE_TEXT);
    lost.unreachable = true;
    throw lost;
  }
  engineAnswered();
  const text = await response.text();
  let data = null;
  try { data = text ? JSON.parse(text) : null; } catch (ignored) { data = null; }
  if (data && (data.ok === true || (opts.accept && opts.accept(data)))) return data;
  const error = new Error(data && typeof data.error === "string" && data.error ? data.error : statusText(response.status));
  error.status = response.status;
  error.answer = data;
  // Seconds to wait before asking again, when the engine says (a locked-out sign-in).
  const retryAfter = Number(response.headers.get("Retry-After"));
  if (retryAfter > 0) error.retryAfter = retryAfter;
  if (response.status === 401 && data && data.rbacRequired === true) announceSignInRequired(error.message);
  throw error;
}

export const postJson = (path, body) => api(path, { body: body || {} });
