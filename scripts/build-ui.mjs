// Builds the served interface files from ui/src into a program folder's ui/:
//   index.html               the page with the style sheet and the player script inlined, so it
//                            works on its own even where the two files below are not served
//   orvane-mobile-first.css  the same style sheet, for screens that link it
//   orvane-shell.js          the navigation shell that later screens register with
// Usage: node scripts/build-ui.mjs <source folder> <output folder>
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [sourceFolder, outputFolder] = process.argv.slice(2);
if (!sourceFolder || !outputFolder) {
  console.error("usage: node scripts/build-ui.mjs <source folder> <output folder>");
  process.exit(2);
}

const read = (name) => readFileSync(join(sourceFolder, name), "utf8");

// Written through a temporary name so a running engine never serves half a file.
function writeWhole(name, text) {
  const target = join(outputFolder, name);
  const temporary = `${target}.${process.pid}.tmp`;
  writeFileSync(temporary, text);
  renameSync(temporary, target);
}

// A literal "</" inside inlined text would end the <style> or <script> element early.
const guardClosingTags = (text) => text.replace(/<\/(script|style)/gi, "<\\/$1");

const css = read("player.css");
const script = read("player.js");
const page = read("index.html")
  .replace("/*@inline player.css*/", () => guardClosingTags(css))
  .replace("/*@inline player.js*/", () => guardClosingTags(script));
if (page.includes("@inline")) {
  console.error("build-ui: an @inline marker was left unresolved in index.html");
  process.exit(1);
}

mkdirSync(outputFolder, { recursive: true });
writeWhole("index.html", page);
writeWhole("orvane-mobile-first.css", css);
writeWhole("orvane-shell.js", read("shell.js"));
