// Runs in the page's head, before the player's own script has even been read: it asks the
// engine for the start of the catalogue, and for the whole state once that answered. The engine
// reads them one after the other, so asked together the big one could come first and hold the
// first rows back; a start that is slow to answer holds the state back only for a moment.
// The player takes the answers over with `takeEarlyRequest`.

import { withToken } from "../lib/session.js";
import { EARLY_REQUESTS, FIRST_SCREENFUL } from "./early-request-names.js";

const get = (path) => fetch(withToken(path), { cache: "no-store" });
const start = get("/api/state/catalog-start?count=" + FIRST_SCREENFUL);
const START_HEAD_MS = 250;
const startOrMoment = Promise.race([start, new Promise((waited) => setTimeout(waited, START_HEAD_MS))]);
const whole = startOrMoment.then(() => get("/api/state"), () => get("/api/state"));
// Each is awaited by the player; a failure meanwhile is not one nobody handles.
start.catch(() => {});
whole.catch(() => {});
window[EARLY_REQUESTS] = { "catalog-start": start, state: whole };
