// Finds circles in the import graph of the interface's ES modules: a module that, through the
// modules it imports, comes back to itself. Modules are meant to import only what lies below
// them (screens import playback, playback never imports a screen), so any circle is a fault.
// Usage: node scripts/import-circles.mjs <source folder>
// Prints every circle found, as "a.js -> b.js -> a.js", and exits 1 when there is one.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// Static imports and re-exports ("import … from", "import '…'", "export … from"). Dynamic
// import() is left out on purpose: a module loaded on first use is not needed to load its
// importer, so it closes no circle at load time.
const STATIC_IMPORT = /(?:^|;)\s*(?:import|export)\s+(?:[\w*{}\s,$]+?\s+from\s+)?["']([^"']+)["']/gm;

function moduleFiles(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return moduleFiles(path);
    return /\.m?js$/.test(entry.name) ? [path] : [];
  });
}

// Comments could hold text that looks like an import: they are blanked first (string
// contents are kept, so an address like "http://x" inside quotes is not taken for a comment).
function withoutComments(text) {
  return text.replace(/("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|`(?:\\.|[^`\\])*`)|\/\*[\s\S]*?\*\/|\/\/[^\n]*/g,
    (match, quoted) => quoted || match.replace(/[^\n]/g, " "));
}

// { "player/main.js": ["lib/api.js", …], … } with paths relative to `folder`; only imports of
// files inside the folder count (bare package names and absolute addresses are outside it).
export function importGraph(folder) {
  const root = resolve(folder);
  const graph = {};
  for (const file of moduleFiles(root)) {
    const text = withoutComments(readFileSync(file, "utf8"));
    const targets = new Set();
    for (const match of text.matchAll(STATIC_IMPORT)) {
      const specifier = match[1];
      if (!specifier.startsWith(".")) continue;
      targets.add(relative(root, resolve(dirname(file), specifier)));
    }
    graph[relative(root, file)] = [...targets].sort();
  }
  return graph;
}

// Every circle of the graph, each once, as a list of modules that starts and ends with the
// same one. A depth-first walk: an import of a module still on the walk's path closes a circle.
export function findCircles(graph) {
  const circles = [];
  const seen = new Set();
  const state = new Map();  // module -> "open" while on the path, "done" after
  const path = [];
  const visit = (module) => {
    state.set(module, "open");
    path.push(module);
    for (const target of graph[module] || []) {
      if (state.get(target) === "open") {
        const circle = path.slice(path.indexOf(target)).concat(target);
        const key = canonical(circle);
        if (!seen.has(key)) { seen.add(key); circles.push(circle); }
      } else if (!state.has(target)) {
        visit(target);
      }
    }
    path.pop();
    state.set(module, "done");
  };
  for (const module of Object.keys(graph).sort()) if (!state.has(module)) visit(module);
  return circles;
}

// The same circle found from another module reads the same: rotated to its smallest name.
function canonical(circle) {
  const ring = circle.slice(0, -1);
  const start = ring.indexOf([...ring].sort()[0]);
  return ring.slice(start).concat(ring.slice(0, start)).join(" -> ");
}

const invokedDirectly = process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (invokedDirectly) {
  const folder = process.argv[2];
  if (!folder) {
    console.error("usage: node scripts/import-circles.mjs <source folder>");
    process.exit(2);
  }
  const circles = findCircles(importGraph(folder));
  for (const circle of circles) console.error("import circle: " + circle.join(" -> "));
  if (circles.length) process.exit(1);
  console.log(`no import circles in ${folder}`);
}
