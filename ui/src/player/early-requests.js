// Runs in the page's head, before the player's own script has even been read: it asks the
// engine for the start of the catalogue at once, and for the whole state as soon as that
// answered (the engine reads them one after the other anyway, and the small one comes first).
// The player takes the answers over with `takeEarlyRequest`.

import { withToken } from "../lib/session.js";
import { EARLY_REQUESTS, FIRST_SCREENFUL } from "./early-request-names.js";

const get = (path) => fetch(withToken(path), { cache: "no-store" });
const start = get("/api/state/catalog-start?count=" + FIRST_SCREENFUL);
const whole = start.then(() => get("/api/state"), () => get("/api/state"));
// Each is awaited by the player; a failure meanwhile is not one nobody handles.
start.catch(() => {});
whole.catch(() => {});
window[EARLY_REQUESTS] = { "catalog-start": start, state: whole };
