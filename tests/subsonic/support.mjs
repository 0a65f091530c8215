// What the phone app tests stand on: the engine in a private program folder (from the browser
// tests' support), a loopback server with audio and a cover picture, and the protocol's clients.
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { crc32, deflateSync } from "node:zlib";
import { SubsonicAPI } from "subsonic-api";
import { toneWav } from "../browser/support.mjs";

export { engineRequest, makeProgramFolder, startEngine, toneWav } from "../browser/support.mjs";

// An RGB PNG of the given size, one colour.
export function solidPng(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4); length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0); header.writeUInt32BE(height, 4); header[8] = 8; header[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x80)]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)), chunk("IEND", Buffer.alloc(0))]);
}

// Width and height of a PNG or JPEG picture.
export function pictureSize(bytes) {
  if (bytes.subarray(1, 4).toString() === "PNG") return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  for (let at = 2; at < bytes.length;) {
    const marker = bytes[at + 1], length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc2) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    at += 2 + length;
  }
  return [0, 0];
}

// Loopback server with /tone.wav and a 300x200 /cover.png.
export function startAssets() {
  const tone = toneWav(2);
  const cover = solidPng(300, 200);
  const server = createServer((request, response) => {
    const path = new URL(request.url, "http://x").pathname;
    if (path === "/tone.wav") return response.writeHead(200, { "Content-Type": "audio/wav" }).end(tone);
    if (path === "/cover.png") return response.writeHead(200, { "Content-Type": "image/png" }).end(cover);
    response.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    const base = `http://127.0.0.1:${server.address().port}`;
    resolve({ base, close: () => server.close() });
  }));
}

export const md5 = (text) => createHash("md5").update(text).digest("hex");

export const client = (url, auth, options = {}) => new SubsonicAPI({ url, auth, ...options });

// A raw call: the method and its parameters as the query; the answer's status, type and text.
export async function rawCall(url, method, params, init = {}) {
  const query = new URLSearchParams(params).toString();
  const response = await fetch(`${url}rest/${method}${query ? "?" + query : ""}`, { redirect: "manual", ...init });
  return { status: response.status, type: response.headers.get("content-type") || "", headers: response.headers,
    bytes: Buffer.from(await response.arrayBuffer()) };
}
