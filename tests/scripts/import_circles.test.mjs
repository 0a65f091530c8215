// The interface's modules import only what lies below them: no module comes back to itself
// through its imports. The checker is shown on a small folder first, so a pass means something.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { findCircles, importGraph } from "../../scripts/import-circles.mjs";

const SOURCE = fileURLToPath(new URL("../../ui/src", import.meta.url));

function folderOf(files) {
  const base = mkdtempSync(join(tmpdir(), "orvane-imports-"));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(join(base, name, ".."), { recursive: true });
    writeFileSync(join(base, name), text);
  }
  return { base, remove: () => rmSync(base, { recursive: true, force: true }) };
}

test("a circle through a sibling folder is named; comments, packages and loads on first use are not imports", () => {
  const folder = folderOf({
    "player/playback.js": 'import { show } from "./now-playing.js";\nexport const play = () => show();\n',
    "player/now-playing.js": 'import { play } from "./playback.js";\nimport { $ } from "../lib/dom.js";\nexport const show = () => $(play);\n',
    "lib/dom.js": '// import { show } from "../player/now-playing.js";\n/* import "../player/playback.js"; */\nimport "esbuild";\nexport const $ = (x) => x;\n',
    "player/views.js": 'export { play } from "./playback.js";\nexport const later = () => import("./screens.js");\n',
    "player/screens.js": 'import { later } from "./views.js";\nconst url = "http://example//not-a-comment"; import "./tail.js";\n',
    "player/tail.js": 'import "./screens.js";\n',
  });
  try {
    const graph = importGraph(folder.base);
    assert.deepEqual(graph["lib/dom.js"], []);
    assert.deepEqual(graph["player/views.js"], ["player/playback.js"]);
    assert.deepEqual(findCircles(graph).map((circle) => circle.join(" -> ")).sort(), [
      "player/now-playing.js -> player/playback.js -> player/now-playing.js",
      "player/screens.js -> player/tail.js -> player/screens.js",
    ]);
  } finally {
    folder.remove();
  }
});

test("the interface's modules form no import circle", () => {
  const graph = importGraph(SOURCE);
  assert.ok(graph["player/main.js"].includes("player/playback.js"), "the graph of ui/src was read");
  assert.deepEqual(findCircles(graph).map((circle) => circle.join(" -> ")), []);
});
