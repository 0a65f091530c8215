// A small publish-and-subscribe hub. A module that makes things happen (playback) tells its
// hub; the screens that show them subscribe. The module that publishes never needs to import
// the screens, so modules import only what lies below them.

export function createEventHub() {
  const listeners = new Map();
  return {
    // Calls `listener(detail)` for every `name` published from now on; returns the unsubscribe.
    on(name, listener) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(listener);
      return () => listeners.get(name).delete(listener);
    },
    // One failing listener neither stops the others nor the publisher.
    emit(name, detail) {
      for (const listener of Array.from(listeners.get(name) || [])) {
        try { listener(detail); } catch (error) { console.error(error); }
      }
    },
  };
}
