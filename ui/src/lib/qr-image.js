// A QR code of a short text as an SVG picture (byte mode, error correction M, the smallest
// version that holds the text), drawn as one path so it stays sharp at any size.

import { qrcode } from "qrcode-generator";

const SVG = "http://www.w3.org/2000/svg";
const QUIET_ZONE = 4;  // modules of light margin that scanners need around the code

// Byte mode carries UTF-8, so any address a phone is given reads back unchanged.
const utf8Bytes = (text) => Array.from(new TextEncoder().encode(text));

// The dark modules of the code, row by row.
export function qrModules(text) {
  const code = qrcode(0, "M");
  const previous = qrcode.stringToBytes;
  qrcode.stringToBytes = utf8Bytes;
  try {
    code.addData(text, "Byte");
    code.make();
  } finally {
    qrcode.stringToBytes = previous;
  }
  const count = code.getModuleCount();
  return Array.from({ length: count }, (_, row) => Array.from({ length: count }, (_, col) => code.isDark(row, col)));
}

// An <svg> picture of the code, read out as `label`.
export function qrImage(text, label) {
  const modules = qrModules(text);
  const size = modules.length + QUIET_ZONE * 2;
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", `0 0 ${size} ${size}`);
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", label);
  svg.setAttribute("shape-rendering", "crispEdges");
  svg.classList.add("qr-image");
  const background = document.createElementNS(SVG, "rect");
  background.setAttribute("width", String(size));
  background.setAttribute("height", String(size));
  background.setAttribute("fill", "#fff");
  let path = "";
  modules.forEach((row, y) => row.forEach((dark, x) => {
    if (dark) path += `M${x + QUIET_ZONE} ${y + QUIET_ZONE}h1v1h-1z`;
  }));
  const marks = document.createElementNS(SVG, "path");
  marks.setAttribute("d", path);
  marks.setAttribute("fill", "#000");
  svg.append(background, marks);
  return svg;
}
