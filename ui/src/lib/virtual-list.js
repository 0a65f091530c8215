// Scrolling lists whose rows are built only while they are in view.

const ROW_HEIGHT = 60;
const OVERSCAN_ROWS = 8;

// Only the rows in view (plus a few either side) exist in the page, so a list of tens of
// thousands of tracks costs as much as a list of thirty.
export class VirtualList {
  constructor(element, options) {
    this.el = element;
    this.renderRow = options.renderRow;
    this.items = [];
    this.emptyText = options.emptyText || "Nothing here yet.";
    this.rows = new Map();
    this.el.tabIndex = -1;
    this.spacer = document.createElement("div");
    this.spacer.className = "spacer";
    this.emptyEl = document.createElement("p");
    this.emptyEl.className = "empty";
    this.el.append(this.spacer, this.emptyEl);
    this.frame = 0;
    this.el.addEventListener("scroll", () => this.schedule(), { passive: true });
    this.el.addEventListener("keydown", (event) => this.onKey(event));
    if (window.ResizeObserver) new ResizeObserver(() => this.schedule()).observe(this.el);
    VirtualList.all.push(this);
  }
  // Stops refreshing a list whose screen was closed.
  destroy() {
    VirtualList.all = VirtualList.all.filter((list) => list !== this);
  }
  setItems(items, emptyText) {
    this.items = Array.isArray(items) ? items : [];
    if (emptyText !== undefined) this.emptyText = emptyText;
    this.spacer.style.height = this.items.length * ROW_HEIGHT + "px";
    this.emptyEl.textContent = this.items.length ? "" : this.emptyText;
    this.emptyEl.hidden = this.items.length > 0;
    // An empty list is no list to assistive technology, only its sentence.
    if (this.items.length) this.el.setAttribute("role", "list"); else this.el.removeAttribute("role");
    this.refresh();
  }
  // Rebuilds the rows in view. A control that had the focus gets it back in the row now at the
  // same place (the next track when its row went away), so redraws never drop the focus.
  refresh() {
    const focus = this.focusedControl();
    for (const row of this.rows.values()) row.remove();
    this.rows.clear();
    this.render();
    if (focus) this.restoreFocus(focus);
  }
  focusedControl() {
    const active = document.activeElement;
    const row = active && this.el.contains(active) ? active.closest(".row") : null;
    if (!row) return null;
    return { index: Number(row.dataset.index), slot: Array.from(row.querySelectorAll("button")).indexOf(active) };
  }
  restoreFocus(focus) {
    if (!this.items.length) { this.el.focus({ preventScroll: true }); return; }
    const index = Math.min(focus.index, this.items.length - 1);
    this.focusIndex(index);
    const buttons = this.rows.has(index) ? Array.from(this.rows.get(index).querySelectorAll("button")) : [];
    const control = buttons[focus.slot] || buttons[0];
    if (control) control.focus({ preventScroll: true });
  }
  schedule() {
    if (!this.frame) this.frame = requestAnimationFrame(() => { this.frame = 0; this.render(); });
  }
  render() {
    const height = this.el.clientHeight || 600;
    const first = Math.max(0, Math.floor(this.el.scrollTop / ROW_HEIGHT) - OVERSCAN_ROWS);
    const last = Math.min(this.items.length - 1, Math.ceil((this.el.scrollTop + height) / ROW_HEIGHT) + OVERSCAN_ROWS);
    for (const [index, row] of this.rows) {
      if (index < first || index > last) { row.remove(); this.rows.delete(index); }
    }
    for (let index = first; index <= last; index++) {
      if (this.rows.has(index)) continue;
      const item = this.items[index];
      if (!item || typeof item !== "object") continue;
      const row = this.renderRow(item, index, this);
      row.classList.add("row");
      row.setAttribute("role", "listitem");
      row.setAttribute("aria-setsize", String(this.items.length));
      row.setAttribute("aria-posinset", String(index + 1));
      row.dataset.index = String(index);
      row.style.top = index * ROW_HEIGHT + "px";
      this.rows.set(index, row);
      this.spacer.append(row);
    }
  }
  // Up and down arrows move between rows, scrolling rows that are not built yet into being.
  onKey(event) {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp" && event.key !== "Home" && event.key !== "End") return;
    const row = event.target.closest(".row");
    if (!row || !this.el.contains(row)) return;
    event.preventDefault();
    event.stopPropagation();
    const index = Number(row.dataset.index);
    const target = event.key === "Home" ? 0 : event.key === "End" ? this.items.length - 1
      : index + (event.key === "ArrowDown" ? 1 : -1);
    this.focusIndex(Math.max(0, Math.min(this.items.length - 1, target)));
  }
  focusIndex(index) {
    const top = index * ROW_HEIGHT;
    if (top < this.el.scrollTop) this.el.scrollTop = top;
    else if (top + ROW_HEIGHT > this.el.scrollTop + this.el.clientHeight) this.el.scrollTop = top + ROW_HEIGHT - this.el.clientHeight;
    this.render();
    const row = this.rows.get(index);
    const control = row && row.querySelector("button");
    if (control) control.focus();
  }
}
VirtualList.all = [];
export const refreshAllLists = () => VirtualList.all.forEach((list) => list.refresh());

