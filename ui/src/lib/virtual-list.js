// Scrolling lists whose rows are built only while they are in view.

const ROW_HEIGHT = 60;
// How far beyond the visible part rows are built in advance, so scrolling shows no gaps.
const OVERSCAN_PX = 480;
// The controls of a row that take the focus, in the order Tab visits them.
const CONTROLS = "a[href], button";

// Only the rows in view (plus a few either side) exist in the page, so a list of tens of
// thousands of tracks costs as much as a list of thirty.
//
// Options: `renderRow(item, index, list)` builds a row; `renderPending(index)` builds the row of
// an item not loaded yet (a list fed page by page leaves holes in `items`; without it holes stay
// empty); `onRange(first, last)` hears which items are about to be shown.
export class VirtualList {
  constructor(element, options) {
    this.el = element;
    this.renderRow = options.renderRow;
    this.renderPending = options.renderPending || null;
    this.onRange = options.onRange || null;
    this.items = [];
    this.emptyText = options.emptyText || "Nothing here yet.";
    this.rows = new Map();
    this.shape = "";
    // An item that should take the focus once its row exists (it was not loaded yet).
    this.pendingFocus = -1;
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
  // How items are laid out: `columns` side by side, each `width` wide (0: the whole width),
  // in rows `height` apart. A list is one column of fixed rows; a grid works out its own.
  layout() {
    return { columns: 1, width: 0, height: ROW_HEIGHT, gap: 0 };
  }
  setItems(items, emptyText) {
    this.items = Array.isArray(items) ? items : [];
    if (emptyText !== undefined) this.emptyText = emptyText;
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
    this.clearRows();
    this.render();
    if (focus) this.restoreFocus(focus);
  }
  clearRows() {
    for (const row of this.rows.values()) row.remove();
    this.rows.clear();
  }
  focusedControl() {
    const active = document.activeElement;
    const row = active && this.el.contains(active) ? active.closest(".row") : null;
    if (!row) return null;
    return { index: Number(row.dataset.index), slot: Array.from(row.querySelectorAll(CONTROLS)).indexOf(active) };
  }
  restoreFocus(focus) {
    if (!this.items.length) { this.el.focus({ preventScroll: true }); return; }
    const index = Math.min(focus.index, this.items.length - 1);
    this.focusIndex(index);
    const controls = this.rows.has(index) ? Array.from(this.rows.get(index).querySelectorAll(CONTROLS)) : [];
    const control = controls[focus.slot] || controls[0];
    if (control) control.focus({ preventScroll: true });
  }
  schedule() {
    if (!this.frame) this.frame = requestAnimationFrame(() => { this.frame = 0; this.render(); });
  }
  // The first and last item of the rows that are in view or close to it.
  visibleRange(shape) {
    const height = this.el.clientHeight || 600;
    const firstRow = Math.max(0, Math.floor((this.el.scrollTop - OVERSCAN_PX) / shape.height));
    const lastRow = Math.ceil((this.el.scrollTop + height + OVERSCAN_PX) / shape.height);
    return [firstRow * shape.columns, Math.min(this.items.length - 1, (lastRow + 1) * shape.columns - 1)];
  }
  render() {
    // A list on a hidden screen is drawn when the screen shows (its size changes then): measuring
    // it now would make the browser lay out the page for nothing, once for every list.
    if (this.el.closest("[hidden]")) return;
    const shape = this.layout();
    const key = shape.columns + "/" + shape.width + "/" + shape.height;
    // A new shape (the window was resized) moves every row: they are built again.
    if (key !== this.shape) { this.shape = key; this.clearRows(); }
    this.spacer.style.height = Math.ceil(this.items.length / shape.columns) * shape.height + "px";
    const [first, last] = this.visibleRange(shape);
    for (const [index, row] of this.rows) {
      const loaded = !row.classList.contains("pending") || this.items[index];
      if (index < first || index > last || !loaded) { row.remove(); this.rows.delete(index); }
    }
    for (let index = first; index <= last; index++) {
      if (this.rows.has(index)) continue;
      const row = this.buildRow(index);
      if (!row) continue;
      this.place(row, index, shape);
      this.rows.set(index, row);
      this.spacer.append(row);
    }
    if (this.onRange && last >= first) this.onRange(first, last);
    this.takePendingFocus();
  }
  buildRow(index) {
    const item = this.items[index];
    const loaded = item && typeof item === "object";
    if (!loaded && !this.renderPending) return null;
    const row = loaded ? this.renderRow(item, index, this) : this.renderPending(index);
    row.classList.add("row");
    if (!loaded) row.classList.add("pending");
    row.setAttribute("role", "listitem");
    row.setAttribute("aria-setsize", String(this.items.length));
    row.setAttribute("aria-posinset", String(index + 1));
    row.dataset.index = String(index);
    return row;
  }
  // Rows of a grid keep their gap above them, so the first row is clear of the list's edge.
  place(row, index, shape) {
    row.style.top = Math.floor(index / shape.columns) * shape.height + shape.gap + "px";
    if (!shape.width) return;
    row.style.left = (index % shape.columns) * (shape.width + shape.gap) + "px";
    row.style.width = shape.width + "px";
    row.style.height = shape.height - shape.gap + "px";
  }
  takePendingFocus() {
    if (this.pendingFocus < 0) return;
    const active = document.activeElement;
    // Only while the focus is still waiting in this list (or was lost with a removed row).
    if (active && active !== document.body && !this.el.contains(active)) { this.pendingFocus = -1; return; }
    const row = this.rows.get(this.pendingFocus);
    const control = row && row.querySelector(CONTROLS);
    if (control) { this.pendingFocus = -1; control.focus(); }
  }
  // Up and down arrows move between rows (left and right too in a grid), scrolling rows that are
  // not built yet into being.
  onKey(event) {
    const columns = this.layout().columns;
    const step = { ArrowDown: columns, ArrowUp: -columns, ArrowRight: 1, ArrowLeft: -1 }[event.key];
    const sideways = event.key === "ArrowLeft" || event.key === "ArrowRight";
    if (step === undefined && event.key !== "Home" && event.key !== "End") return;
    if (sideways && columns === 1) return;
    const row = event.target.closest(".row");
    if (!row || !this.el.contains(row)) return;
    event.preventDefault();
    event.stopPropagation();
    const index = Number(row.dataset.index);
    const target = event.key === "Home" ? 0 : event.key === "End" ? this.items.length - 1 : index + step;
    this.focusIndex(Math.max(0, Math.min(this.items.length - 1, target)));
  }
  focusIndex(index) {
    const shape = this.layout();
    const top = Math.floor(index / shape.columns) * shape.height;
    if (top < this.el.scrollTop) this.el.scrollTop = top;
    else if (top + shape.height > this.el.scrollTop + this.el.clientHeight) this.el.scrollTop = top + shape.height - this.el.clientHeight;
    this.render();
    const row = this.rows.get(index);
    const control = row && row.querySelector(CONTROLS);
    if (control) { this.pendingFocus = -1; control.focus(); } else this.pendingFocus = index;
  }
}
VirtualList.all = [];
export const refreshAllLists = () => VirtualList.all.forEach((list) => list.refresh());
