// The workspace as a shop uses it, at desktop (1380 × 860) and phone (390 × 844, touch) width,
// against the real engine: finding every screen, the message queue, the engine stopped and
// started under an open page, a second customer with the same name and phone, a taken user
// name, a custom role, a locked-out sign-in, and a cashier playing music.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  atBothWidths as atWidths, engineRequest, expectNoAxeViolations, launchBrowser, makeProgramFolder, openEnginePage, openWorkspaceScreen,
  signInWithPin, SIZES, startEngine, startFixtureServer, waitFor,
} from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const OWNER_PIN = "2468";
const CASHIER_PIN = "1357";

let fixtures, folder, engine, browser, page, staffRoutes;
const pageErrors = [];

const engineJson = (path, body, token) => engineRequest(engine.url, path, body, token);
const shot = (name) => page.screenshot({ path: join(outputFolder, name + ".png") });
const errorToasts = () => page.$$eval(".toast.error p", (nodes) => nodes.map((n) => n.textContent));
const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);

const openPage = (view) => openEnginePage(page, engine.url, view);
const atBothWidths = (body) => atWidths(page, body);

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe("the workspace in everyday use", { concurrency: false }, () => {
  before(async () => {
    fixtures = await startFixtureServer();
    folder = makeProgramFolder([
      { id: "day-1", title: "Morning Tone", artist: "Loopback Band", category: "Music", url: `${fixtures.base}/tone.wav` },
      { id: "day-2", title: "Evening Tone", artist: "Loopback Band", category: "Music", url: `${fixtures.base}/song.wav` },
    ]);
    engine = await startEngine(folder);
    staffRoutes = (await engineJson("/api/orvane/rbac/config")).status === 200;
    browser = await launchBrowser({ hasTouch: true });
    page = await browser.context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
  });

  after(async () => {
    if (browser) await browser.close();
    if (engine) await engine.stop();
    if (folder) folder.remove();
    if (fixtures) fixtures.close();
  });

  test("every screen is in the grouped navigation, reached without sideways scrolling, the current one marked", async () => {
    await atBothWidths(async (label) => {
      // The workspace itself is in sight: the sidebar on a desktop, the top bar on a phone.
      await openPage("browse");
      const entry = label === "phone" ? "#workspaceShortcut" : "#navList a[data-view='workspace']";
      const spot = await page.locator(entry).boundingBox();
      assert.ok(spot && spot.x >= 0 && spot.x + spot.width <= SIZES.find(([l]) => l === label)[1].width, `the way to the workspace is off the ${label} screen`);
      if (label === "phone") await page.tap(entry); else await page.click(entry);
      await page.waitForSelector("#view-workspace:not([hidden])");
      // The workspace's screens load when it first opens.
      await page.waitForSelector("#workspaceHost[data-screens]");
      const registered = (await page.getAttribute("#workspaceHost", "data-screens")).split(" ");
      assert.equal(registered.length, 16);
      const groups = await page.$$eval(".ws-group-title", (nodes) => nodes.map((n) => n.textContent));
      assert.deepEqual(groups, ["Sales", "Messages", "Shop devices", "Administration", "Help"]);
      const phone = label === "phone";
      assert.equal(await page.locator("#wsMenuBtn").isVisible(), phone, "the menu button shows on phones only");
      for (const id of registered) {
        if (phone) {
          await page.tap("#wsMenuBtn");
          assert.equal(await page.getAttribute("#wsMenuBtn", "aria-expanded"), "true");
          await page.tap("#ws-tab-" + id);
        } else {
          await page.click("#ws-tab-" + id);
        }
        // The button brings the screen; on a phone the menu folds away and names it.
        await page.waitForSelector(`#ws-tab-${id}[aria-current='page']`, { state: "attached" });
        assert.equal(await page.locator("[aria-current='page'][data-screen]").count(), 1);
        if (phone) assert.equal(await page.getAttribute("#wsMenuBtn", "aria-expanded"), "false");
        const box = await page.locator("#ws-tab-" + id).boundingBox();
        if (!phone) assert.ok(box && box.x + box.width <= 1380, `${id} is off the side of the window`);
        assert.ok((await overflow()) <= 0, `${id} makes the ${label} page scroll sideways`);
      }
      await shot(`${label}-workspace-navigation`);

      // Keyboard: arrows walk the screens, Escape folds the phone's menu back onto its button.
      if (phone) await page.click("#wsMenuBtn");
      await page.focus("#ws-tab-customers");
      await page.keyboard.press("ArrowDown");
      assert.equal(await page.evaluate(() => document.activeElement.id), "ws-tab-payments");
      await page.keyboard.press("End");
      assert.equal(await page.evaluate(() => document.activeElement.id), "ws-tab-" + "about");
      if (phone) {
        await page.keyboard.press("Escape");
        assert.equal(await page.getAttribute("#wsMenuBtn", "aria-expanded"), "false");
        assert.equal(await page.evaluate(() => document.activeElement.id), "wsMenuBtn");
      }
    });
  });

  test("messages: one queue of at most two, repeats counted, information leaves, errors stay clear of the player", async () => {
    await atBothWidths(async (label) => {
      await openPage("browse");
      await page.evaluate(() => {
        for (let i = 0; i < 3; i++) window.OrvanePlayer.showInfo("Saved once.", 800);
        window.OrvanePlayer.showError("First problem.");
        window.OrvanePlayer.showError("Second problem.");
      });
      // The repeated message shows once, counted; the newest error takes the first one's place,
      // which waits and comes back when the information has left.
      assert.deepEqual(await page.$$eval(".toast p", (nodes) => nodes.map((n) => n.textContent)), ["Saved once.", "Second problem."]);
      assert.equal(await page.textContent(".toast .toast-count"), "\u00d73");
      await waitFor(async () => (await page.locator(".toast p", { hasText: "Saved once." }).count()) === 0, "the information to leave");
      assert.deepEqual((await errorToasts()).sort(), ["First problem.", "Second problem."]);
      const bar = await page.locator(".nowbar").boundingBox();
      for (const toast of await page.locator(".toast").all()) {
        assert.ok(!overlaps(await toast.boundingBox(), bar), `a message covers the player's controls (${label})`);
      }
      await shot(`${label}-messages`);
      // Errors stay until dismissed.
      await page.locator(".toast", { hasText: "First problem." }).getByRole("button", { name: "Dismiss message" }).click();
      await page.locator(".toast", { hasText: "Second problem." }).getByRole("button", { name: "Dismiss message" }).click();
      assert.equal(await page.locator(".toast").count(), 0);
    });
  });

  test("the engine stopped and started under an open page: one banner, gone when it answers again", async () => {
    await atBothWidths(async (label) => {
      await openPage("offline");
      await engine.stop();
      try {
        for (let i = 0; i < 3; i++) await page.click("#offlineRefresh");
        await page.click("#navList a[data-view='workspace']");
        await openWorkspaceScreen(page, "customers");
        await page.waitForSelector("#engineBanner");
        assert.equal(await page.locator(".banner").count(), 1);
        assert.match(await page.textContent("#engineBanner"), /The music engine cannot be reached/);
        assert.deepEqual(await errorToasts(), [], "failed requests each raised a message");
        await shot(`${label}-engine-unreachable`);
        await expectNoAxeViolations(page, `${label} engine banner`);
      } finally {
        const address = engine.url;
        engine = await startEngine(folder);
        assert.equal(engine.url, address, "the engine came back at another address");
      }
      await page.waitForSelector("#engineBanner", { state: "detached", timeout: 15000 });
      await openWorkspaceScreen(page, "customers");
      await page.waitForSelector("#customerList");
      assert.deepEqual(await errorToasts(), []);
    });
  });

  test("a second customer with the same name and phone: open the stored one, or replace it knowingly", async () => {
    let round = 0;
    await atBothWidths(async (label) => {
      const phone = "0711 00" + ++round;
      await engineJson("/api/orvane/customers", { name: "Amani Traders", phone, email: "amani@example.com", kraPin: "P051", notes: "Pays monthly" });
      await openPage("workspace");
      await openWorkspaceScreen(page, "customers");
      await page.waitForSelector(`#customerList .row:has-text('${phone}')`);
      const add = async (name) => {
        await page.getByRole("button", { name: "Add customer" }).click();
        await page.fill("dialog [name='name']", name);
        await page.fill("dialog [name='phone']", phone);
        await page.click("dialog button[type='submit']");
      };
      await add("AMANI traders");
      await page.waitForSelector("dialog .twin-notice");
      assert.match(await page.textContent("dialog .twin-notice"), /is stored already.*e-mail amani@example\.com, tax PIN P051, notes would be lost/);
      await shot(`${label}-customer-twin`);
      const stored = async () => (await engineJson("/api/orvane/customers")).data.customers.filter((c) => c.phone === phone);
      assert.equal((await stored())[0].email, "amani@example.com", "the stored customer changed before any choice");

      // "Open the stored customer" shows its record, with everything it holds.
      await page.click("dialog button:has-text('Open the stored customer')");
      await waitFor(async () => (await page.locator("dialog").count()) === 1 && (await page.inputValue("dialog [name='notes']")) === "Pays monthly", "the stored customer open");
      await page.click("dialog button:has-text('Cancel')");

      // Replacing is a choice made knowingly; the record keeps its place.
      const before = (await stored())[0];
      await add("AMANI traders");
      await page.click("dialog .twin-notice button:has-text('Replace it')");
      await page.waitForSelector("dialog", { state: "detached" });
      const after = await stored();
      assert.equal(after.length, 1);
      assert.equal(after[0].id, before.id);
      assert.equal(after[0].name, "AMANI traders");
      assert.equal(after[0].email, "");
    });
  });

  // Staff access is on from here.
  let cashierId = "";
  test("staff: a taken user name is refused before saving; a custom role is made, named and given screens and rights", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    const config = (await engineJson("/api/orvane/rbac/config")).data;
    const users = config.users.map((user) => (user.id === "usr-admin" ? { ...user, pin: OWNER_PIN } : user))
      .concat([{ name: "Cathy Cashier", username: "cathy", roleId: "cashier", active: true, pin: CASHIER_PIN }]);
    const saved = await engineJson("/api/orvane/rbac/save", { enabled: true, users });
    assert.equal(saved.data.ok, true, JSON.stringify(saved.data));
    cashierId = saved.data.users.find((u) => u.username === "cathy").id;

    await atBothWidths(async (label) => {
      await signIn("usr-admin", OWNER_PIN);
      // The header says who is signed in, on a phone as well.
      assert.ok(await page.locator("#memberName").isVisible(), `no member name in the ${label} header`);
      assert.equal(await page.textContent("#memberName"), "Admin / Owner");
      await openWorkspaceScreen(page, "staff");
      await page.getByRole("button", { name: "Add member" }).click();
      await page.fill("dialog [name='name']", "Second Cathy");
      await page.fill("dialog [name='username']", " CATHY ");
      await page.fill("dialog [name='pin']", "8642");
      await page.click("dialog button[type='submit']");
      await page.waitForSelector("dialog .form-error:has-text('The user name \u201cCATHY\u201d is taken by Cathy Cashier. Choose another.')");
      assert.equal(await page.getAttribute("dialog [name='username']", "aria-invalid"), "true");
      assert.equal((await engineJson("/api/orvane/rbac/config")).data.users.length, 2, "a member with a taken user name was saved");
      await shot(`${label}-staff-taken-name`);
      await page.click("dialog button:has-text('Cancel')");
    });

    // A role of the shop's own: a stock clerk who opens only the customers, audit log and support screens.
    await signIn("usr-admin", OWNER_PIN);
    await openWorkspaceScreen(page, "staff");
    await page.getByRole("button", { name: "Add role" }).click();
    await page.fill("dialog [name='name']", "Stock clerk");
    await page.check("dialog input[name='tab:customers']");
    await page.check("dialog input[name='tab:support']");
    await page.check("dialog input[name='tab:audit']");
    await page.check("dialog input[name='canCreate']");
    await expectNoAxeViolations(page, "role dialog");
    await page.click("dialog button[type='submit']");
    await page.waitForSelector("dialog", { state: "detached" });
    const role = (await engineJson("/api/orvane/rbac/config")).data.roles.find((r) => r.name === "Stock clerk");
    assert.ok(role, "the role was not saved");
    assert.deepEqual(role.allowedSuiteTabs.sort(), ["audit", "customers", "support"]);
    assert.equal(role.isSystem, false);
    assert.equal(role.actions.canCreate, true);
    assert.equal(role.actions.canDelete, false);
    await page.waitForSelector("section[aria-labelledby='customRolesTitle'] li:has-text('Stock clerk')");

    // A member given the role sees its screens and no others.
    const token = (await engineJson("/api/orvane/rbac/login", { userId: "usr-admin", pin: OWNER_PIN })).data.token;
    const now = (await engineJson("/api/orvane/rbac/config", undefined, token)).data;
    const added = await engineJson("/api/orvane/rbac/save", { token, users: now.users.concat([{ name: "Sam Stock", username: "sam", roleId: role.id, active: true, pin: "4321" }]) });
    assert.equal(added.data.ok, true, JSON.stringify(added.data));
    await signIn(added.data.users.find((u) => u.username === "sam").id, "4321");
    const shown = await page.$$eval("#wsNavGroups button[data-screen]", (nodes) => nodes.map((n) => n.dataset.screen));
    // The screens of the role, and Phone apps, where every member keeps their own app password.
    assert.deepEqual(shown, ["customers", "payments", "audit", "phone-apps", "support"]);
  });

  test("a locked-out sign-in shows the engine's sentence and how long to wait", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    const sentence = "Too many wrong PINs. Try again in 2 minutes.";
    await page.route("**/api/orvane/rbac/login*", (route) => route.fulfill({
      status: 429, headers: { "Retry-After": "90", "Content-Type": "application/json" }, body: JSON.stringify({ ok: false, error: sentence }),
    }));
    try {
      await atBothWidths(async (label) => {
        await openPage("workspace");
        if (!(await page.locator("#signinScreen").isVisible())) await page.click("#signOutBtn");
        await page.waitForSelector("#signinScreen:not([hidden])");
        await page.selectOption("#signinUser", cashierId);
        for (const digit of "0000") await page.click(`.pin-key[data-key="${digit}"]`);
        await page.click("#signinSubmit");
        await page.waitForSelector(`#signinError:has-text('${sentence}')`);
        assert.equal(await page.textContent("#signinSubmit"), "Try again in 2 min");
        assert.equal(await page.isDisabled("#signinSubmit"), true);
        await shot(`${label}-signin-locked`);
      });
    } finally {
      await page.unroute("**/api/orvane/rbac/login*");
    }
  });

  test("a cashier plays, pauses and skips without an error; place and sound stay on the device", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    const engineSettings = async () => (await engineJson("/api/state")).data.settings;
    const before = await engineSettings();
    await atBothWidths(async (label) => {
      await signIn(cashierId, CASHIER_PIN);
      await openPage("browse");
      await page.locator("#browseList .row", { hasText: "Morning Tone" }).locator(".row-main").click();
      const playing = () => page.evaluate(() => ["deckA", "deckB", "deckDirect"].some((id) => { const d = document.getElementById(id); return d.getAttribute("src") && !d.paused && d.currentTime > 0.2; }));
      await waitFor(playing, "the track playing");
      await page.click("#playBtn");
      // The seek slider's arrow keys move 5 s, like the page's own.
      const position = () => page.evaluate(() => Math.max(...["deckA", "deckB", "deckDirect"].map((id) => document.getElementById(id))
        .filter((d) => d.getAttribute("src")).map((d) => d.currentTime)));
      const paused = await position();
      await page.focus("#seek");
      await page.keyboard.press("ArrowRight");
      await waitFor(async () => Math.abs((await position()) - paused - 5) < 0.2, "a 5 s step from the slider");
      await page.click("#playBtn");
      await page.click("#nextBtn");
      await waitFor(async () => (await page.textContent("#nowTitle")) === "Evening Tone", "the next track");
      await page.click("#playBtn");
      const volume = label === "desktop" ? "0.4" : "0.3";
      await page.evaluate((value) => { const v = document.getElementById("volume"); v.value = value; v.dispatchEvent(new Event("input", { bubbles: true })); }, volume);
      await waitFor(async () => (await page.evaluate(() => JSON.parse(localStorage.getItem("orvane.deviceSettings") || "{}").volume)) === Number(volume), "the volume kept on the device");
      assert.deepEqual(await errorToasts(), [], `a cashier saw an error while playing (${label})`);

      // The next visit starts at the same place, from the device.
      await page.reload();
      await page.waitForSelector("body[data-ready]");
      await waitFor(async () => (await page.textContent("#nowTitle")) === "Evening Tone", "the place restored");
      assert.equal(await page.inputValue("#volume"), volume);
      await shot(`${label}-cashier-playing`);
      assert.deepEqual(await errorToasts(), []);
    });
    // The engine's preferences are the owner's, untouched.
    const afterwards = await engineSettings();
    assert.equal(afterwards.volume, before.volume);
    assert.deepEqual(afterwards.resume, before.resume);
  });

  test("no script error happened on any page", () => {
    assert.deepEqual(pageErrors, []);
  });
});

// Signs the page in on the sign-in screen with the PIN pad.
function signIn(userId, pin) {
  return signInWithPin(page, engine.url, userId, pin);
}
