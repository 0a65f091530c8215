// Modal dialogs on the page's own <dialog> element: focus stays inside, Escape closes, and
// focus goes back to where it came from.

import { button } from "./forms.js";

// Opens a dialog holding `content` (built by the caller); resolves when it closes.
export function openDialog(title, content) {
  const dialog = document.createElement("dialog");
  dialog.className = "dialog";
  const heading = document.createElement("h2");
  heading.id = "dlg-" + Math.random().toString(36).slice(2, 8);
  heading.textContent = title;
  dialog.setAttribute("aria-labelledby", heading.id);
  dialog.append(heading, content);
  document.body.append(dialog);
  const returnFocus = document.activeElement;
  return {
    element: dialog,
    closed: new Promise((resolve) => dialog.addEventListener("close", () => {
      dialog.remove();
      if (returnFocus && document.contains(returnFocus)) returnFocus.focus();
      resolve(dialog.returnValue);
    })),
    show: () => dialog.showModal(),
    close: (value) => dialog.close(value || ""),
  };
}

// Asks before a change that cannot be undone; resolves true when the user confirms.
export function confirmAction(message, confirmLabel) {
  const body = document.createElement("div");
  const text = document.createElement("p");
  text.textContent = message;
  const actions = document.createElement("div");
  actions.className = "actions end";
  body.append(text, actions);
  const dialog = openDialog("Please confirm", body);
  actions.append(
    button("Cancel", () => dialog.close("cancel")),
    button(confirmLabel || "Confirm", () => dialog.close("confirm"), "primary danger"));
  dialog.show();
  actions.firstChild.focus();
  return dialog.closed.then((value) => value === "confirm");
}
