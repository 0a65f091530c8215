// The backup screen in headless Chromium against the real engine, at desktop and phone widths:
// set the backup password, back up now, change a record, restore the backup and see the
// record as it was. Screenshots land in ORVANE_TEST_OUTPUT.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { engineRequest, launchBrowser, makeProgramFolder, openWorkspaceScreen, startEngine, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 360, height: 740 };
const PASSWORD = "kiosk key 7";

let folder, engine, browser, page;
const pageErrors = [];

const engineJson = (path, body) => engineRequest(engine.url, path, body);
const businessName = async () => (await engineJson("/api/orvane/business-profile")).data.profile.businessName;

async function openTab(id) {
  await page.goto("about:blank");
  await page.goto(engine.url + "#workspace");
  await page.waitForSelector("body[data-ready][data-staff-access]");
  await openWorkspaceScreen(page, id);
}

describe("backup screen", { concurrency: false }, () => {
  before(async () => {
    folder = makeProgramFolder([]);
    // The per-user key that protects the stored password stays inside the test folder.
    process.env.XDG_CONFIG_HOME = join(folder.base, "config");
    engine = await startEngine(folder);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await engineJson("/api/orvane/backup/config", { notificationsEnabled: false });
  });

  after(async () => {
    if (browser) await browser.close();
    if (engine) await engine.stop();
    if (folder) folder.remove();
  });

  test("set a password, back up now, restore and see the restored state", async () => {
    for (const [size, label] of [[DESKTOP, "desktop"], [PHONE, "phone"]]) {
      await page.setViewportSize(size);
      const original = "Kiosk before " + label;
      assert.equal((await engineJson("/api/orvane/business-profile", { businessName: original })).data.ok, true);

      await openTab("backups");
      const passwordField = page.locator("#backupSettings input[name='passphrase']");
      if (label === "desktop") {
        await passwordField.fill(PASSWORD);
        await page.click("#backupSettings button[type='submit']");
        await page.waitForSelector("#backupSettings input[name='passphrase'][placeholder^='Leave blank']");
      }
      assert.equal(await passwordField.inputValue(), "", "the password is never shown back");

      await page.click("#backupRunNow");
      await waitFor(async () => /Backup saved safely/.test(await page.textContent("#backupResult")), "the backup result", 30000);
      await page.waitForSelector("#backupList tbody tr");
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the backup screen is wider than the ${label} window by ${overflow} px`);
      await page.screenshot({ path: join(outputFolder, `${label}-workspace-backups.png`), fullPage: true });
      const status = await engineJson("/api/orvane/backup/status");
      assert.ok(!JSON.stringify(status.data).includes(PASSWORD), "the status never carries the password");

      await engineJson("/api/orvane/business-profile", { businessName: "Changed after the backup" });
      assert.equal(await businessName(), "Changed after the backup");

      await page.locator("#backupList tbody tr").first().getByRole("button", { name: "Restore" }).click();
      const dialog = page.locator("dialog");
      await dialog.waitFor();
      assert.match(await dialog.textContent(), /will be replaced/);
      await dialog.getByRole("button", { name: "Restore" }).click();
      await page.waitForSelector(".toast:has-text('restored safely')");

      await openWorkspaceScreen(page, "business");
      await page.waitForSelector("#businessForm input[name='businessName']");
      assert.equal(await page.inputValue("#businessForm input[name='businessName']"), original);
    }
    assert.deepEqual(pageErrors, []);
  });
});
