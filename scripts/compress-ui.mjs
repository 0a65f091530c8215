// Writes compressed copies beside the text files of a built interface folder (sub-folders
// included): NAME.gz (gzip, level 9) and NAME.br (Brotli, quality 11), each only where it is
// smaller than NAME. The engine sends a copy in place of the file to a browser that accepts
// its coding, so the copies must always match the file: a copy that would not be smaller is
// removed rather than left from an older build, and so is a copy whose file is gone.
// Usage: node scripts/compress-ui.mjs <folder>   (build-ui.mjs runs it on its output)
import { readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { writeWhole } from "./write-whole.mjs";

const textExtensions = new Set([".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt", ".xml", ".map", ".webmanifest"]);

const codings = [
  { suffix: ".gz", compress: (bytes) => gzipSync(bytes, { level: 9 }) },
  {
    suffix: ".br",
    compress: (bytes) =>
      brotliCompressSync(bytes, {
        params: {
          [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
          [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
          [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
        },
      }),
  },
];

const isCopy = (name) => codings.some((coding) => name.endsWith(coding.suffix));

function filesUnder(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return filesUnder(path);
    return entry.isFile() ? [path] : [];
  });
}

const exists = (path) => statSync(path, { throwIfNoEntry: false })?.isFile() === true;

// Returns the names of the copies written for `path`.
export function compressFile(path) {
  const bytes = readFileSync(path);
  const written = [];
  for (const coding of codings) {
    const copy = path + coding.suffix;
    const compressed = coding.compress(bytes);
    if (compressed.length < bytes.length) {
      writeWhole(copy, compressed);
      written.push(copy);
    } else {
      rmSync(copy, { force: true });
    }
  }
  return written;
}

// Compresses every text file under `folder` and removes copies left without their file.
export function compressFolder(folder) {
  const written = [];
  for (const path of filesUnder(folder)) {
    if (isCopy(path)) {
      const original = path.slice(0, -extname(path).length);
      if (!exists(original)) rmSync(path, { force: true });
    } else if (textExtensions.has(extname(path).toLowerCase())) {
      written.push(...compressFile(path));
    }
  }
  return written;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [folder] = process.argv.slice(2);
  if (!folder) {
    console.error("usage: node scripts/compress-ui.mjs <folder>");
    process.exit(2);
  }
  try {
    compressFolder(folder);
  } catch (error) {
    console.error(`compress-ui: ${error.message}`);
    process.exit(1);
  }
}
