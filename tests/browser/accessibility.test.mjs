// axe-core over every screen of the player and every workspace screen of the registry, at
// desktop and phone width, also with the now-playing view and the track menu open.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { expectNoAxeViolations, launchBrowser, makeProgramFolder, openWorkspaceScreen, startEngine, startFixtureServer } from "./support.mjs";

const PLAYER_SCREENS = ["browse", "artists", "albums", "genres", "library", "playlists", "recent", "computer", "offline", "radio", "feeds", "sound"];

let fixtures, folder, engine, browser, page;

before(async () => {
  fixtures = await startFixtureServer();
  folder = makeProgramFolder([
    { id: "a11y-1", title: "Named Tone", artist: "Loopback Band", album: "Fixtures", genre: "Test", category: "Music", url: `${fixtures.base}/tone.wav` },
    { id: "a11y-2", title: "Loopback FM", artist: "Loopback", category: "Radio", url: `${fixtures.base}/radio.mp3` },
  ]);
  engine = await startEngine(folder);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  // Some screens start out with something in them: a library track and a playlist.
  const put = (section, value) => fetch(engine.url + "api/state/put", {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ section, value }),
  });
  await put("library", [{ id: "a11y-1", title: "Named Tone", artist: "Loopback Band", url: `${fixtures.base}/tone.wav` }]);
  await put("playlists", [{ id: "pl-a11y", name: "Checked", tracks: [{ id: "a11y-1", title: "Named Tone", url: `${fixtures.base}/tone.wav` }] }]);
});

after(async () => {
  if (browser) await browser.close();
  if (engine) await engine.stop();
  if (fixtures) fixtures.close();
  if (folder) folder.remove();
});

async function openPage(view) {
  await page.goto("about:blank");
  await page.goto(engine.url + "#" + view);
  await page.waitForSelector("body[data-ready]");
}

describe("accessibility", { concurrency: false }, () => {
  for (const [label, size] of [["desktop", { width: 1280, height: 800 }], ["phone", { width: 360, height: 740 }]]) {
    test(`${label}: no axe violations on any player screen`, async () => {
      await page.setViewportSize(size);
      for (const view of PLAYER_SCREENS) {
        await openPage(view);
        await expectNoAxeViolations(page, `${label} ${view}`);
      }
      await openPage("browse");
      await page.locator("#browseList .row", { hasText: "Named Tone" }).locator(".row-main").click();
      await expectNoAxeViolations(page, `${label} browse while playing`);
      await page.click("#openNow");
      await expectNoAxeViolations(page, `${label} now playing`);
      await page.click("#nvMore");
      await expectNoAxeViolations(page, `${label} track menu`);
      await page.keyboard.press("Escape");
      await page.click("#closeNow");
      await page.click("#playBtn");
    });

    test(`${label}: no axe violations on any workspace screen of the registry`, async () => {
      await page.setViewportSize(size);
      await openPage("workspace");
      // The workspace's screens load when it first opens.
      await page.waitForSelector("#workspaceHost[data-screens]");
      const registered = (await page.getAttribute("#workspaceHost", "data-screens")).split(" ").filter(Boolean);
      assert.ok(registered.length > 0, "the registry lists no workspace screens");
      const walked = [];
      for (const id of registered) {
        if (!(await page.locator(`#workspaceHost button[data-screen='${id}']`).count())) continue;
        await openWorkspaceScreen(page, id);
        await page.waitForTimeout(300);
        await expectNoAxeViolations(page, `${label} workspace ${id}`);
        walked.push(id);
      }
      assert.deepEqual(walked, registered, "workspace screens without a place in the navigation could not be checked");
      // The phone's menu, unfolded, passes as well.
      if (await page.locator("#wsMenuBtn").isVisible()) {
        await page.click("#wsMenuBtn");
        await expectNoAxeViolations(page, `${label} workspace menu`);
        await page.keyboard.press("Escape");
      }
    });
  }
});
