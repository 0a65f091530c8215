// Builds the served interface files from ui/src into a program folder's ui/, bundling the
// ES modules and style sheets with esbuild:
//   index.html               the page with the style sheet and the player (player/main.js)
//                            inlined, so it works on its own even where the files below are not
//                            served
//   orvane-mobile-first.css  the same style sheet (styles/index.css), for screens that link it
//   orvane-shell.js          the workspace shell and its screens (workspace/shell.js)
// and then gzip and Brotli copies beside every text file of the folder (compress-ui.mjs).
// Usage: node scripts/build-ui.mjs <source folder> <output folder>
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { compressFolder } from "./compress-ui.mjs";
import { writeWhole } from "./write-whole.mjs";

const [sourceFolder, outputFolder] = process.argv.slice(2);
if (!sourceFolder || !outputFolder) {
  console.error("usage: node scripts/build-ui.mjs <source folder> <output folder>");
  process.exit(2);
}

// esbuild comes from the project's npm packages (scripts/install-deps.sh installs them).
let build;
try {
  ({ build } = await import("esbuild"));
} catch (error) {
  console.error("build-ui: esbuild is not installed; run scripts/install-deps.sh (npm ci) first");
  process.exit(1);
}

// One self-contained file per entry; the browsers the engine serves all run ES2020.
async function bundle(entry) {
  const result = await build({
    entryPoints: [join(sourceFolder, entry)],
    bundle: true,
    write: false,
    format: "iife",
    target: ["es2020"],
    charset: "utf8",
    legalComments: "none",
    // The icon font is served by the engine at its own address.
    external: ["/fonts/*"],
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}

// A literal "</" inside inlined text would end the <style> or <script> element early.
const guardClosingTags = (text) => text.replace(/<\/(script|style)/gi, "<\\/$1");

try {
  const [css, player, shell] = await Promise.all([bundle("styles/index.css"), bundle("player/main.js"), bundle("workspace/shell.js")]);
  const page = readFileSync(join(sourceFolder, "index.html"), "utf8")
    .replace("/*@inline styles*/", () => guardClosingTags(css))
    .replace("/*@inline player*/", () => guardClosingTags(player));
  if (page.includes("@inline")) throw new Error("an @inline marker was left unresolved in index.html");
  mkdirSync(outputFolder, { recursive: true });
  writeWhole(join(outputFolder, "index.html"), page);
  writeWhole(join(outputFolder, "orvane-mobile-first.css"), css);
  writeWhole(join(outputFolder, "orvane-shell.js"), shell);
  compressFolder(outputFolder);
} catch (error) {
  for (const problem of error.errors || []) {
    const where = problem.location ? `${problem.location.file}:${problem.location.line}: ` : "";
    console.error(`build-ui: ${where}${problem.text}`);
  }
  if (!error.errors) console.error(`build-ui: ${error.message}`);
  process.exit(1);
}
