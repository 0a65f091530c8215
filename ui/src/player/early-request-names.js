// What the page's head and the player agree on for the requests sent before the player runs.

// Where the head leaves the answers it is waiting for.
export const EARLY_REQUESTS = Symbol.for("orvane.earlyRequests");
// Enough rows for the tallest screen: the whole catalogue may take a while longer to arrive.
export const FIRST_SCREENFUL = 60;

// The pending answer (a fetch Response promise) for `name`, once: a later call sends its own.
export function takeEarlyRequest(name) {
  const waiting = window[EARLY_REQUESTS];
  const response = waiting ? waiting[name] : undefined;
  if (waiting) delete waiting[name];
  return response;
}
