// Scrolling grids of tiles (album covers) built only while they are in view.

import { VirtualList } from "./virtual-list.js";

const GAP_PX = 12;
// Room under each square picture for two lines of text.
const CAPTION_PX = 52;

// A virtual list laid out in as many columns as fit tiles of at least `minTileWidth` pixels:
// each tile is a square picture with a caption, and arrow keys move in all four directions.
export class VirtualGrid extends VirtualList {
  constructor(element, options) {
    super(element, options);
    this.minTileWidth = options.minTileWidth || 160;
  }
  layout() {
    const width = this.el.clientWidth || 320;
    const columns = Math.max(1, Math.floor((width + GAP_PX) / (this.minTileWidth + GAP_PX)));
    const tileWidth = Math.floor((width - GAP_PX * (columns - 1)) / columns);
    return { columns, width: tileWidth, height: tileWidth + CAPTION_PX + GAP_PX, gap: GAP_PX };
  }
}
