// The compressed copies the interface build leaves beside its text files.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { test } from "node:test";
import { brotliDecompressSync, gunzipSync } from "node:zlib";
import { compressFolder } from "../../scripts/compress-ui.mjs";

function folderWith(files) {
  const folder = mkdtempSync(join(tmpdir(), "orvane-compress-"));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(folder, name, ".."), { recursive: true });
    writeFileSync(join(folder, name), content);
  }
  return folder;
}

function namesIn(folder, under = folder) {
  return readdirSync(under, { withFileTypes: true })
    .flatMap((entry) => (entry.isDirectory() ? namesIn(folder, join(under, entry.name)) : [relative(folder, join(under, entry.name))]))
    .sort();
}

const page = `<!doctype html><title>Orvane</title>${"<li class=track>Midnight River</li>".repeat(400)}`;
const script = `export const rows = [${'"Golden Harbour",'.repeat(300)}];`;
const pixels = Buffer.alloc(4096, 7); // compresses very well, but an image is never compressed

test("text files get smaller gzip and Brotli copies that decode to the file; nothing else does", (t) => {
  const folder = folderWith({
    "index.html": page,
    "chunks/shell.js": script,
    "tiny.json": "{}",
    "app-icon.png": pixels,
  });
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  compressFolder(folder);

  assert.deepEqual(namesIn(folder), [
    "app-icon.png",
    "chunks/shell.js",
    "chunks/shell.js.br",
    "chunks/shell.js.gz",
    "index.html",
    "index.html.br",
    "index.html.gz",
    "tiny.json",
  ]);
  for (const [name, text] of [["index.html", page], ["chunks/shell.js", script]]) {
    const path = join(folder, name);
    assert.equal(gunzipSync(readFileSync(`${path}.gz`)).toString(), text, `${name}.gz`);
    assert.equal(brotliDecompressSync(readFileSync(`${path}.br`)).toString(), text, `${name}.br`);
    assert.ok(readFileSync(`${path}.br`).length < readFileSync(`${path}.gz`).length, `${name}: Brotli beats gzip on text`);
  }
});

test("copies left from an earlier build never outlive or contradict their file", (t) => {
  const folder = folderWith({ "index.html": page, "old-chunk.js.gz": "stale", "old-chunk.js.br": "stale", "tiny.json.gz": "stale" });
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  writeFileSync(join(folder, "tiny.json"), "{}"); // became too small to be worth a copy
  writeFileSync(join(folder, "index.html.gz"), "an older page");
  compressFolder(folder);

  assert.deepEqual(namesIn(folder), ["index.html", "index.html.br", "index.html.gz", "tiny.json"]);
  assert.equal(gunzipSync(readFileSync(join(folder, "index.html.gz"))).toString(), page);
});
