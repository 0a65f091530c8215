// The Updates and Team sync screens in headless Chromium against the real engine and a
// stand-in product service: a refused download shown in words, then a verified update offered
// for a restart, at desktop and phone width; joining a sync room that sends a change back, and
// a room that refuses. Screenshots land in ORVANE_TEST_OUTPUT.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, makeProgramFolder, openWorkspaceScreen, startEngine, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const DESKTOP = { width: 1380, height: 860 };
const PHONE = { width: 390, height: 844 };
const NEW_PROGRAM = "#!/bin/sh\necho new program\n";
const READY = "Version 1.3.0 is downloaded and verified. It is installed when Orvane Music ends; restart now to install it at once.";

// Offers version 1.3.0 for linux64; `digest` decides whether the download verifies.
function startProductService() {
  const service = { digest: "0".repeat(64), room: { status: 200, reply: { ok: true } }, pushes: [] };
  const server = createServer((request, response) => {
    if (request.url === "/api/suite/orvane-music/cloud-sync/push") {
      let body = "";
      request.on("data", (chunk) => { body += chunk; });
      request.on("end", () => {
        service.pushes.push(JSON.parse(body));
        response.writeHead(service.room.status, { "Content-Type": "application/json" });
        response.end(JSON.stringify(service.room.reply));
      });
    } else if (request.url.startsWith("/api/suite/orvane-music/update-manifest")) {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({
        os: "linux64", latest_version: "1.3.0", release_notes: "Faster search.",
        binary_update_url: service.base + "/files/orvane-music", binary_sha256: service.digest,
      }));
    } else if (request.url === "/files/orvane-music") {
      response.writeHead(200, { "Content-Type": "application/octet-stream" });
      response.end(NEW_PROGRAM);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    service.base = "http://127.0.0.1:" + server.address().port;
    service.close = () => server.close();
    resolve(service);
  }));
}

describe("software updates screen", () => {
  let service, folder, engine, browser, page;
  const pageErrors = [];

  before(async () => {
    service = await startProductService();
    process.env.ORVANE_API_BASE = service.base;
    folder = makeProgramFolder([]);
    engine = await startEngine(folder);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
  });

  after(async () => {
    if (browser) await browser.close();
    // The update stays staged: no script replaces the test's program on the way out.
    if (folder) rmSync(join(folder.base, "updates", "apply_update.sh"), { force: true });
    if (engine) await engine.stop();
    if (folder) folder.remove();
    if (service) service.close();
  });

  const sentence = () => page.textContent("#update-sentence");

  test("a refused download, then a verified update ready for a restart (desktop)", async () => {
    await page.setViewportSize(DESKTOP);
    await page.goto(engine.url + "#workspace");
    await page.waitForSelector("body[data-ready]");
    await openWorkspaceScreen(page, "updates");
    await page.click("text=Check now");
    const refusal = "The last update attempt failed. The downloaded update did not match its published checksum and was discarded.";
    await waitFor(async () => (await sentence()) === refusal, "the refusal in words", 20000);
    assert.equal(await page.locator("button", { hasText: "Restart now" }).count(), 0);
    assert.equal(await page.textContent("#update-installed"), "Installed version: 1.2.0");
    assert.equal(await page.locator("#updateBanner").count(), 0);
    await page.screenshot({ path: join(outputFolder, "updates-refused-desktop.png") });

    service.digest = createHash("sha256").update(NEW_PROGRAM).digest("hex");
    await page.click("text=Check now");
    await waitFor(async () => (await sentence()).includes("installed when Orvane Music ends"), "the ready update", 20000);
    assert.equal(await sentence(), READY);
    assert.equal(await page.textContent("#update-notes"), "What's new: Faster search.");
    assert.ok(await page.locator("#update-sentence ~ .actions button", { hasText: "Restart now" }).isVisible());
    // A banner across the application says so, on any screen.
    await page.click("#navList a[data-view='browse']");
    assert.equal(await page.textContent("#updateBanner p"), READY);
    assert.ok(await page.locator("#updateBanner button", { hasText: "Restart now" }).isVisible());
    // "Restart now" asks first; cancelling leaves the program running.
    await page.click("#updateBanner button");
    await page.locator("dialog").getByRole("button", { name: "Cancel" }).click();
    // The dialog leaves the page when its "close" event comes, a moment after the click.
    await waitFor(async () => (await page.locator("dialog").count()) === 0, "the dialog gone", 5000);
    assert.equal(await sentence(), READY);
    await page.screenshot({ path: join(outputFolder, "updates-ready-desktop.png") });
    assert.deepEqual(pageErrors, []);
  });

  test("the waiting update and its restart button on a phone", async () => {
    await page.setViewportSize(PHONE);
    await page.goto(engine.url + "#workspace");
    await page.waitForSelector("body[data-ready]");
    await openWorkspaceScreen(page, "updates");
    await waitFor(async () => (await sentence()).includes("installed when Orvane Music ends"), "the ready update", 10000);
    assert.equal(await page.textContent("#update-installed"), "Installed version: 1.2.0");
    assert.ok(await page.locator("#updateBanner").isVisible());
    const banner = await page.locator("#updateBanner").boundingBox();
    assert.ok(banner.x >= 0 && banner.x + banner.width <= PHONE.width, "the banner is wider than the phone");
    const restart = page.locator("#update-sentence ~ .actions button", { hasText: "Restart now" });
    assert.ok(await restart.isVisible());
    const box = await restart.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= PHONE.width, "the button fits the phone's width");
    await page.screenshot({ path: join(outputFolder, "updates-ready-phone.png") });
    assert.deepEqual(pageErrors, []);
  });

  test("joining a sync room brings its queued change in; a refusal is shown in the room's words (phone)", async () => {
    await page.setViewportSize(PHONE);
    service.room = { status: 200, reply: { ok: true, queued_actions: [{ path: "/api/preset", body: { preset: "rock" } }] } };
    await page.goto(engine.url + "#workspace");
    await page.waitForSelector("body[data-ready]");
    await openWorkspaceScreen(page, "team-sync");
    await page.fill("#syncRoomForm input[name='syncRoomCode']", " room-42 ");
    await page.fill("#syncRoomForm input[name='syncPasskey']", "pass-1234");
    await page.click("#syncRoomForm button[type='submit']");
    await waitFor(async () => (await page.textContent("#sync-status")).startsWith("Joined room ROOM-42. Last push: 2"), "the joined room");
    assert.match(await page.textContent("#sync-incoming"), /: 1 change came in from the room\.$/);
    const state = await (await fetch(engine.url + "api/state")).json();
    assert.equal(state.settings.eqPreset, "rock");
    assert.equal(service.pushes[0].room_code, "ROOM-42");
    await page.screenshot({ path: join(outputFolder, "team-sync-joined-phone.png") });

    service.room = { status: 403, reply: { ok: false, error: "Wrong room password." } };
    await page.fill("#syncRoomForm input[name='syncPasskey']", "wrong-pass");
    await page.click("#syncRoomForm button[type='submit']");
    await waitFor(async () => (await page.textContent("#syncRoomForm .form-error")) === "Wrong room password.", "the refusal");
    assert.deepEqual(pageErrors, []);
  });
});
