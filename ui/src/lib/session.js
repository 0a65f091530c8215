// The staff member's sign-in token. It lives in this tab's sessionStorage (memory when the
// browser refuses storage) and never in the music state or the preferences, which other
// members could read. Engine addresses carry it as the query parameter the engine's gate reads.

const STORAGE_KEY = "orvane.signInToken";
const TOKEN_PARAMETER = "_orv_tok";
// The player and the workspace shell are separate bundles of the same page: the memory
// fallback hangs on the window so both see the same token.
const memory = window[Symbol.for("orvane.session")] || (window[Symbol.for("orvane.session")] = { token: "" });

export function signInToken() {
  try {
    return sessionStorage.getItem(STORAGE_KEY) || "";
  } catch (ignored) {
    return memory.token;
  }
}

export function rememberSignIn(token) {
  memory.token = String(token || "");
  try {
    if (memory.token) sessionStorage.setItem(STORAGE_KEY, memory.token);
    else sessionStorage.removeItem(STORAGE_KEY);
  } catch (ignored) { /* memory only */ }
  window.dispatchEvent(new CustomEvent("orvane:session-changed"));
}

export const forgetSignIn = () => rememberSignIn("");

// Adds the token to an address of this engine's API (audio files included, since local files
// need a signed-in member when staff access is on). Other addresses are returned unchanged.
export function withToken(url) {
  const token = signInToken();
  const text = String(url || "");
  if (!token || !text.startsWith("/api/")) return text;
  const [beforeHash, hash] = text.split("#", 2);
  const joined = beforeHash + (beforeHash.includes("?") ? "&" : "?") + TOKEN_PARAMETER + "=" + encodeURIComponent(token);
  return hash === undefined ? joined : joined + "#" + hash;
}

// Screens listen for this to show the sign-in screen when the engine asks for a member.
export function announceSignInRequired(message) {
  window.dispatchEvent(new CustomEvent("orvane:sign-in-required", { detail: { message } }));
}
