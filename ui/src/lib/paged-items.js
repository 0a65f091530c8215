// Long lists the engine answers page by page (`offset`, `size` → `total`, `items`), fetched
// only as far as they are looked at.

const PAGE_SIZE = 100;

// `items` is as long as the whole list; places whose page has not arrived yet are empty.
// `fetchPage(offset, size, signal)` resolves with `{ total, items }`; `onChange()` runs
// whenever `items`, `total` or `error` changed.
export class PagedItems {
  constructor(fetchPage, onChange, pageSize) {
    this.fetchPage = fetchPage;
    this.onChange = onChange;
    this.pageSize = pageSize || PAGE_SIZE;
    this.items = [];
    this.total = -1;  // not known before the first page
    this.error = "";
    this.generation = 0;
    this.fresh = new Set();     // pages fetched in this generation
    this.fetching = new Set();  // pages on their way in this generation
    this.controller = new AbortController();
    this.lastRange = [0, 0];
  }
  get loading() { return this.total < 0 && !this.error; }

  // Forgets everything (another order or filter) and fetches the first page.
  restart() {
    this.begin();
    this.items = [];
    this.total = -1;
    this.error = "";
    this.lastRange = [0, 0];
    this.onChange();
    this.want(0, 0);
  }
  // Fetches again what is in view (the collection may have changed) while the old items stay
  // on screen; pages out of view are fetched again when they come into view.
  reload() {
    if (this.total < 0 && !this.error) return;
    this.begin();
    this.error = "";
    this.want(this.lastRange[0], this.lastRange[1]);
  }
  begin() {
    this.controller.abort();
    this.controller = new AbortController();
    this.generation++;
    this.fresh.clear();
    this.fetching.clear();
  }
  // Makes sure the items from `first` to `last` are there or on their way.
  want(first, last) {
    this.lastRange = [first, last];
    const end = this.total >= 0 ? Math.min(last, this.total - 1) : last;
    for (let page = Math.floor(first / this.pageSize); page <= Math.floor(Math.max(first, end) / this.pageSize); page++) {
      if (!this.fresh.has(page) && !this.fetching.has(page)) this.load(page);
    }
  }
  async load(page) {
    const generation = this.generation;
    this.fetching.add(page);
    let answer;
    try {
      answer = await this.fetchPage(page * this.pageSize, this.pageSize, this.controller.signal);
    } catch (error) {
      if (generation !== this.generation) return;
      this.fetching.delete(page);
      if (error && error.name === "AbortError") return;
      this.error = error.message || String(error);
      this.onChange();
      return;
    }
    if (generation !== this.generation) return;
    this.fetching.delete(page);
    this.fresh.add(page);
    this.take(page, answer);
  }
  take(page, answer) {
    const total = Math.max(0, Number(answer.total) || 0);
    const items = Array.isArray(answer.items) ? answer.items : [];
    if (total !== this.total) {
      // The list grew or shrank since the other pages came: they are fetched again as they
      // are looked at, and what no longer exists goes.
      const known = this.total >= 0;
      this.total = total;
      this.items.length = total;
      if (known) for (const other of this.fresh) if (other !== page) this.fresh.delete(other);
    }
    items.slice(0, Math.max(0, total - page * this.pageSize)).forEach((item, i) => { this.items[page * this.pageSize + i] = item; });
    this.error = "";
    this.onChange();
    // A page that arrived with a new total may have made room for more of the range in view.
    this.want(this.lastRange[0], this.lastRange[1]);
  }
}
