// The Phone apps screen against the real engine, at desktop (1380 × 860) and phone (390 × 844,
// touch) width: switching the phone address on with the app account, the QR code reading back
// as the address shown, a password that never comes back, an API key shown once, and with staff
// access on, members' own app passwords.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import {
  atBothWidths as atWidths, engineRequest, expectNoAxeViolations, launchBrowser, makeProgramFolder, openEnginePage, openWorkspaceScreen,
  signInWithPin, startEngine,
} from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const JSQR_SCRIPT = fileURLToPath(new URL("../../node_modules/jsqr/dist/jsQR.js", import.meta.url));
const OWNER_PIN = "2468";
const CASHIER_PIN = "1357";

let folder, engine, browser, page;
const pageErrors = [];

const engineJson = (path, body, token) => engineRequest(engine.url, path, body, token);
const phoneApps = async (token) => (await engineJson("/api/phone-apps", undefined, token)).data;

// A request as a music app makes it: user name and token = md5(password + salt).
async function appPing(userName, password) {
  const salt = "s" + Math.random().toString(36).slice(2, 10);
  const token = createHash("md5").update(password + salt).digest("hex");
  const query = new URLSearchParams({ u: userName, t: token, s: salt, v: "1.16.1", c: "browser-test", f: "json" });
  const answer = await (await fetch(engine.url + "rest/ping.view?" + query)).json();
  return answer["subsonic-response"];
}

const openPage = (view) => openEnginePage(page, engine.url, view);
const atBothWidths = (body) => atWidths(page, body);
const signIn = (userId, pin) => signInWithPin(page, engine.url, userId, pin);

// Reads the QR code on the screen the way a phone's camera would: the picture drawn into a
// canvas and decoded by a QR reader.
async function readQrCode() {
  if (!(await page.evaluate(() => typeof window.jsQR === "function"))) await page.addScriptTag({ path: JSQR_SCRIPT });
  return page.evaluate(async () => {
    const svg = document.querySelector("#phone-apps-qr svg");
    const text = new XMLSerializer().serializeToString(svg);
    const image = new Image();
    image.src = "data:image/svg+xml;base64," + btoa(text);
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 400;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0, 400, 400);
    const pixels = context.getImageData(0, 0, 400, 400);
    const found = window.jsQR(pixels.data, 400, 400);
    return found ? found.data : null;
  });
}

describe("the Phone apps screen", { concurrency: false }, () => {
  before(async () => {
    folder = makeProgramFolder([{ id: "pa-1", title: "Shop Tone", artist: "Loopback Band", album: "Tones", category: "Music", url: "http://127.0.0.1:9/none.wav" }]);
    engine = await startEngine(folder);
    browser = await launchBrowser({ hasTouch: true });
    page = await browser.context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
  });

  after(async () => {
    if (browser) await browser.close();
    if (engine) await engine.stop();
    if (folder) folder.remove();
  });

  test("switched on with the app account from the keyboard; the address, its QR code and a password kept out of every answer", async () => {
    assert.equal((await phoneApps()).enabled, false, "phone apps start switched off");
    assert.equal((await appPing("shop", "tune-Pass-1")).status, "failed");
    let first = true;
    await atBothWidths(async (label) => {
      await openPage("workspace");
      await openWorkspaceScreen(page, "phone-apps");
      await page.waitForSelector("#phoneAppsSettings");
      if (first) {
        // Only the keyboard: the switch takes Space, the fields take text, Enter saves.
        await page.focus("#phoneAppsSettings [name='enabled']");
        assert.equal(await page.getAttribute("#phoneAppsSettings [name='enabled']", "role"), "switch");
        await page.keyboard.press("Space");
        await page.keyboard.press("Tab");
        await page.keyboard.type("shop");
        await page.keyboard.press("Tab");
        await page.keyboard.type("tune-Pass-1");
        await page.keyboard.press("Enter");
        await page.waitForSelector("#phone-apps-state:has-text('Phone apps can connect.')");
        first = false;
      }
      const view = await phoneApps();
      assert.equal(view.enabled, true);
      assert.equal(view.account.userName, "shop");
      assert.equal(view.account.passwordSet, true);
      assert.ok(!JSON.stringify(view).includes("tune-Pass-1"), "the app password came back in the answer");
      assert.equal(await page.inputValue("#phoneAppsSettings [name='password']"), "", "the password field is filled after a save");

      // The address on screen is the engine's, and the QR code reads back as exactly that text.
      const address = await page.textContent("#phone-apps-address");
      assert.ok(view.addresses.includes(address), `${address} is not one of ${view.addresses}`);
      assert.match(address, /^http:\/\/[0-9.]+:\d+\/$/);
      assert.equal(await readQrCode(), address);
      await expectNoAxeViolations(page, `the Phone apps screen (${label})`);
      assert.ok((await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth)) <= 0, `the ${label} page scrolls sideways`);
      await page.screenshot({ path: join(outputFolder, `phone-apps-${label}.png`), fullPage: true });
    });
    // An app signs in with what was typed.
    assert.equal((await appPing("shop", "tune-Pass-1")).status, "ok");
    assert.equal((await appPing("shop", "wrong-pass")).status, "failed");

    // Saved again without a password, the old one stays; switched off, apps are refused.
    await openPage("workspace");
    await openWorkspaceScreen(page, "phone-apps");
    await page.click("#phoneAppsSettings [name='enabled']");
    await page.click("#phoneAppsSettings button[type='submit']");
    await page.waitForSelector("#phone-apps-state:has-text('Phone apps are switched off.')");
    assert.equal((await phoneApps()).account.passwordSet, true);
    assert.equal((await appPing("shop", "tune-Pass-1")).status, "failed");
    await page.click("#phoneAppsSettings [name='enabled']");
    await page.click("#phoneAppsSettings button[type='submit']");
    await page.waitForSelector("#phone-apps-state:has-text('Phone apps can connect.')");
    assert.equal((await appPing("shop", "tune-Pass-1")).status, "ok");
  });

  test("an API key is shown once, works for an app, is listed without itself and can be deleted", async () => {
    await atBothWidths(async (label) => {
      await openPage("workspace");
      await openWorkspaceScreen(page, "phone-apps");
      await page.click("#phoneAppsNewKey button[type='submit']");
      await page.waitForSelector("dialog #phone-apps-new-key");
      const key = await page.inputValue("dialog #phone-apps-new-key");
      assert.ok(key.length >= 20, "the key is too short to be secret: " + key);
      assert.equal(await page.evaluate(() => document.activeElement.id), "phone-apps-new-key", "the key is not ready to copy");
      await expectNoAxeViolations(page, `the new key dialog (${label})`);
      await page.keyboard.press("Escape");
      await page.waitForSelector("dialog", { state: "detached" });

      const ping = await (await fetch(engine.url + "rest/ping?" + new URLSearchParams({ apiKey: key, v: "1.16.1", c: "browser-test", f: "json" }))).json();
      assert.equal(ping["subsonic-response"].status, "ok");
      const view = await phoneApps();
      assert.ok(!JSON.stringify(view).includes(key), "the key came back in the screen's answer");
      assert.equal(view.apiKeys.length, 1);
      assert.equal(await page.locator("#phoneAppsKeys tbody tr").count(), 1);
      assert.ok(!(await page.textContent("#ws-panel")).includes(key), "the key is still on the screen after its dialog closed");

      await page.locator("#phoneAppsKeys button", { hasText: "Delete" }).click();
      await page.click("dialog button:has-text('Delete key')");
      await page.waitForSelector("#phoneAppsKeys", { state: "detached" });
      assert.deepEqual((await phoneApps()).apiKeys, []);
      const refused = await (await fetch(engine.url + "rest/ping?" + new URLSearchParams({ apiKey: key, v: "1.16.1", c: "browser-test", f: "json" }))).json();
      assert.equal(refused["subsonic-response"].status, "failed");
    });
  });

  test("staff access on: an administrator sets anyone's app password, a member only their own", async () => {
    const config = (await engineJson("/api/orvane/rbac/config")).data;
    const users = config.users.map((user) => (user.id === "usr-admin" ? { ...user, pin: OWNER_PIN } : user))
      .concat([{ name: "Cathy Cashier", username: "cathy", roleId: "cashier", active: true, pin: CASHIER_PIN }]);
    const saved = await engineJson("/api/orvane/rbac/save", { enabled: true, users });
    assert.equal(saved.data.ok, true, JSON.stringify(saved.data));
    const cashierId = saved.data.users.find((u) => u.username === "cathy").id;

    await signIn("usr-admin", OWNER_PIN);
    await openWorkspaceScreen(page, "phone-apps");
    await page.waitForSelector("#phoneAppsMembers");
    assert.equal(await page.locator("#phoneAppsSettings [name='password']").count(), 0, "the single app account is offered with staff access on");
    const rows = await page.$$eval("#phoneAppsMembers tbody tr td:first-child", (cells) => cells.map((c) => c.textContent));
    assert.ok(rows.includes("Cathy Cashier") && rows.length >= 2, "the administrator does not see every member: " + rows);
    await page.getByRole("button", { name: "Set the app password of Cathy Cashier" }).click();
    await page.fill("dialog [name='password']", "cathy-Tunes-9");
    await page.click("dialog button[type='submit']");
    await page.waitForSelector("dialog", { state: "detached" });
    assert.equal((await appPing("cathy", "cathy-Tunes-9")).status, "ok");

    await atBothWidths(async (label) => {
      await signIn(cashierId, CASHIER_PIN);
      await openWorkspaceScreen(page, "phone-apps");
      await page.waitForSelector("#phoneAppsMembers");
      const own = await page.$$eval("#phoneAppsMembers tbody tr td:first-child", (cells) => cells.map((c) => c.textContent));
      assert.deepEqual(own, ["Cathy Cashier"]);
      assert.equal(await page.locator("#phoneAppsSettings").count(), 0, "a cashier is offered the switch");
      await expectNoAxeViolations(page, `the Phone apps screen of a member (${label})`);
    });
    await page.getByRole("button", { name: "Change the app password of Cathy Cashier" }).click();
    await page.fill("dialog [name='password']", "cathy-Own-7");
    await page.click("dialog button[type='submit']");
    await page.waitForSelector("dialog", { state: "detached" });
    assert.equal((await appPing("cathy", "cathy-Own-7")).status, "ok");
    assert.equal((await appPing("cathy", "cathy-Tunes-9")).status, "failed");
    assert.deepEqual(pageErrors, []);
  });
});
