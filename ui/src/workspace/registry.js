// The list of workspace screens. A screen is a module that calls registerScreen once; the
// shell shows a tab for every screen the signed-in member may open.
//
// A screen: { id, title, glyph, tab, allowed(access) → boolean (optional), show(panel, access) }.
// "tab" is the workspace tab name that roles list in allowedSuiteTabs.

const screens = [];

export function registerScreen(screen) {
  if (!screen || !screen.id || typeof screen.show !== "function") throw new Error("a workspace screen needs an id and show()");
  if (screens.some((s) => s.id === screen.id)) throw new Error("workspace screen registered twice: " + screen.id);
  screens.push(screen);
}

export const registeredScreens = () => screens.slice();
