// Builds the served interface files from ui/src into a program folder's ui/, bundling and
// minifying the ES modules and style sheets with esbuild:
//   index.html               the page with the style sheet and the player (player/main.js)
//                            inlined, so the first screen needs no other request, and in its
//                            head the few lines that ask for the state (early-requests.js)
//   orvane-mobile-first.css  the same style sheet (styles/index.css), for screens that link it
//   orvane-shell.js          the workspace shell (workspace/shell.js), an ES module; what it
//   chunks/*.js              loads on first use (the workspace's navigation and screens) and
//                            the code both share are the chunks, named by their content
// and then gzip and Brotli copies beside every text file of the folder (compress-ui.mjs).
// Source maps are written only when a folder for them is given, and never into the served one.
// Usage: node scripts/build-ui.mjs <source folder> <output folder> [<source map folder>]
import { mkdirSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { basename, join, relative } from "node:path";
import { compressFolder } from "./compress-ui.mjs";
import { writeWhole } from "./write-whole.mjs";

const [sourceFolder, outputFolder, mapFolder] = process.argv.slice(2);
if (!sourceFolder || !outputFolder) {
  console.error("usage: node scripts/build-ui.mjs <source folder> <output folder> [<source map folder>]");
  process.exit(2);
}
const CHUNK_FOLDER = "chunks";

// esbuild comes from the project's npm packages (scripts/install-deps.sh installs them).
let build;
try {
  ({ build } = await import("esbuild"));
} catch (error) {
  console.error("build-ui: esbuild is not installed; run scripts/install-deps.sh (npm ci) first");
  process.exit(1);
}

// The browsers the engine serves all run ES2020. Names are kept short and whitespace goes;
// the maps (when asked for) lead back to the sources without the served files naming them.
const COMMON_OPTIONS = {
  bundle: true,
  write: false,
  target: ["es2020"],
  charset: "utf8",
  legalComments: "none",
  minify: true,
  sourcemap: mapFolder ? "external" : false,
  // The icon font is served by the engine at its own address.
  external: ["/fonts/*"],
  logLevel: "silent",
};

// One self-contained file for the page to inline: { code, map }.
async function inlineBundle(entry, name) {
  const result = await build({
    ...COMMON_OPTIONS,
    entryPoints: [join(sourceFolder, entry)],
    format: "iife",
    outfile: join(outputFolder, name),
  });
  const code = result.outputFiles.find((file) => !file.path.endsWith(".map"));
  const map = result.outputFiles.find((file) => file.path.endsWith(".map"));
  return { code: code.text, maps: map ? [map] : [] };
}

// The workspace shell as an ES module with its parts loaded on first use split into chunks.
async function splitBundle(entry, name) {
  const result = await build({
    ...COMMON_OPTIONS,
    entryPoints: { [name]: join(sourceFolder, entry) },
    format: "esm",
    splitting: true,
    outdir: outputFolder,
    entryNames: "[name]",
    chunkNames: CHUNK_FOLDER + "/[name]-[hash]",
  });
  return {
    files: result.outputFiles.filter((file) => !file.path.endsWith(".map")),
    maps: result.outputFiles.filter((file) => file.path.endsWith(".map")),
  };
}

function writeMaps(maps) {
  if (!mapFolder) return;
  for (const map of maps) writeWhole(join(mapFolder, relative(outputFolder, map.path)), map.contents);
}

// Chunks of earlier builds (and their compressed copies) go once the new page is in place.
function removeStaleChunks(current) {
  const folder = join(outputFolder, CHUNK_FOLDER);
  const keep = new Set(current.map((path) => basename(path)));
  let names = [];
  try { names = readdirSync(folder); } catch (ignored) { return; }
  for (const name of names) {
    if (!keep.has(name.replace(/\.(gz|br)$/, ""))) rmSync(join(folder, name), { force: true });
  }
}

// A literal "</" inside inlined text would end the <style> or <script> element early.
const guardClosingTags = (text) => text.replace(/<\/(script|style)/gi, "<\\/$1");

try {
  const [early, css, player, shell] = await Promise.all([
    inlineBundle("player/early-requests.js", "early-requests.js"),
    inlineBundle("styles/index.css", "orvane-mobile-first.css"),
    inlineBundle("player/main.js", "player.js"),
    splitBundle("workspace/shell.js", "orvane-shell"),
  ]);
  const page = readFileSync(join(sourceFolder, "index.html"), "utf8")
    .replace("/*@inline early requests*/", () => guardClosingTags(early.code))
    .replace("/*@inline styles*/", () => guardClosingTags(css.code))
    .replace("/*@inline player*/", () => guardClosingTags(player.code));
  if (page.includes("@inline")) throw new Error("an @inline marker was left unresolved in index.html");
  mkdirSync(outputFolder, { recursive: true });
  // Chunks first: the shell that imports them never arrives before them.
  const chunks = shell.files.filter((file) => relative(outputFolder, file.path).startsWith(CHUNK_FOLDER + "/"));
  for (const file of chunks) writeWhole(file.path, file.contents);
  for (const file of shell.files.filter((f) => !chunks.includes(f))) writeWhole(file.path, file.contents);
  writeWhole(join(outputFolder, "index.html"), page);
  writeWhole(join(outputFolder, "orvane-mobile-first.css"), css.code);
  writeMaps([...early.maps, ...css.maps, ...player.maps, ...shell.maps]);
  removeStaleChunks(chunks.map((file) => file.path));
  compressFolder(outputFolder);
} catch (error) {
  for (const problem of error.errors || []) {
    const where = problem.location ? `${problem.location.file}:${problem.location.line}: ` : "";
    console.error(`build-ui: ${where}${problem.text}`);
  }
  if (!error.errors) console.error(`build-ui: ${error.message}`);
  process.exit(1);
}
