// The workspace screens in headless Chromium against the real engine: staff access switched on
// from the Staff screen, sign-in with the PIN pad, a refused action, the customer list, and
// the player for a signed-in member. Screenshots (desktop and phone) land in ORVANE_TEST_OUTPUT.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";
import { engineRequest, launchBrowser, makeProgramFolder, openWorkspaceScreen, startEngine, startFixtureServer, toneWav, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const OWNER_PIN = "2468";
const CASHIER_PIN = "1357";
const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 360, height: 740 };

let fixtures, folder, engine, browser, page, staffRoutes, productService;
const pageErrors = [];

const engineJson = (path, body, token) => engineRequest(engine.url, path, body, token);
const staffConfig = async (token) => (await engineJson("/api/orvane/rbac/config", undefined, token)).data;
const engineCustomers = async () => (await engineJson("/api/orvane/customers", undefined, await apiToken())).data.customers;

// A sign-in of the owner for the test's own calls, apart from the page's (which signs out).
let apiSignIn = "";
async function apiToken() {
  if (apiSignIn && (await staffConfig(apiSignIn)).currentUser) return apiSignIn;
  const answer = await engineJson("/api/orvane/rbac/login", { userId: "usr-admin", pin: OWNER_PIN });
  assert.equal(answer.data.ok, true, JSON.stringify(answer.data));
  apiSignIn = answer.data.token;
  return apiSignIn;
}

async function openPage(view) {
  await page.goto("about:blank");
  await page.goto(engine.url + (view ? "#" + view : ""));
  await page.waitForSelector("body[data-ready][data-staff-access]");
}
async function openTab(id) {
  await openPage("workspace");
  await openWorkspaceScreen(page, id);
}

const shot = (name) => page.screenshot({ path: join(outputFolder, name + ".png") });
const toastTexts = () => page.$$eval(".toast p", (nodes) => nodes.map((n) => n.textContent));
const pageToken = () => page.evaluate(() => sessionStorage.getItem("orvane.signInToken") || "");
const signInShown = () => page.locator("#signinScreen").isVisible();

// Signs in on the sign-in screen, typing the PIN on the pad only.
async function signInWithPad(userId, pin) {
  await page.waitForSelector("#signinScreen:not([hidden])");
  await page.selectOption("#signinUser", userId);
  await page.click(".pin-key[data-key='clear']");
  for (const digit of pin) await page.click(`.pin-key[data-key="${digit}"]`);
  await page.click("#signinSubmit");
}
async function signInAs(userId, pin) {
  await openPage("workspace");
  if (!(await signInShown())) {
    await page.click("#signOutBtn");
  }
  await signInWithPad(userId, pin);
  await page.waitForSelector("#signinScreen", { state: "hidden" });
}

// The publisher's product web service: takes tickets (answering with its own reference) while
// `online`, and drops the connection otherwise.
function startProductService() {
  const service = { online: true, tickets: [] };
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => { body += chunk; });
    request.on("end", () => {
      if (!service.online) return request.socket.destroy();
      if (request.url !== "/api/suite/support-ticket") return response.writeHead(404).end("{}");
      if (service.refuse) return response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ ok: false, error: "Not now." }));
      service.tickets.push(JSON.parse(body));
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ ok: true, ticket_ref: "TCK-" + (1000 + service.tickets.length) }));
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    service.base = `http://127.0.0.1:${server.address().port}`;
    service.close = () => { server.closeAllConnections(); server.close(); };
    resolve(service);
  }));
}

describe("workspace screens", { concurrency: false }, () => {
  before(async () => {
    fixtures = await startFixtureServer();
    productService = await startProductService();
    process.env.ORVANE_API_BASE = productService.base;
    folder = makeProgramFolder([
      { id: "tone-1", title: "Test Tone", artist: "Loopback Band", category: "Music", url: `${fixtures.base}/tone.wav` },
    ]);
    engine = await startEngine(folder);
    staffRoutes = (await engineJson("/api/orvane/rbac/config")).status === 200;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await page.setViewportSize(DESKTOP);
  });

  after(async () => {
    if (browser) await browser.close();
    if (engine) await engine.stop();
    if (folder) folder.remove();
    if (fixtures) fixtures.close();
    if (productService) productService.close();
  });

  test("staff access switched on from the Staff screen, then sign-out and sign-in with the PIN pad", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    await openTab("staff");
    await page.check("#staffAccessForm input[name='enabled']");
    await page.fill("#staffAccessForm input[name='ownerPin']", OWNER_PIN);
    await page.click("#staffAccessForm button[type='submit']");
    // The page that switched access on stays signed in as the owner.
    await page.waitForSelector("#memberName:has-text('Admin / Owner')");
    assert.equal(await signInShown(), false);
    let pageSignIn = await pageToken();
    assert.match(pageSignIn, /^ORVSESS-[0-9A-F]{24}$/);
    assert.equal((await staffConfig()).enabled, true);
    // The token stays in the tab: never in the stored music state or preferences.
    const stored = JSON.stringify((await engineJson("/api/state")).data);
    assert.ok(!stored.includes(pageSignIn), "the sign-in token was stored with the music state");
    await shot("desktop-workspace-staff");

    await page.click("#signOutBtn");
    await page.waitForSelector("#signinScreen:not([hidden])");
    assert.equal(await pageToken(), "");
    assert.equal((await staffConfig(pageSignIn)).currentUser, null, "the engine still knows the signed-out token");
    await shot("desktop-signin");

    await signInWithPad("usr-admin", "1111");
    await page.waitForSelector("#signinError:has-text('Incorrect PIN. Please try again.')");
    assert.equal(await signInShown(), true);

    await signInWithPad("usr-admin", OWNER_PIN);
    await page.waitForSelector("#signinScreen", { state: "hidden" });
    await page.waitForSelector("#memberName:has-text('Admin / Owner')");
    pageSignIn = await pageToken();
    assert.equal((await staffConfig(pageSignIn)).currentUser.id, "usr-admin");

    // A reload keeps the sign-in of this tab.
    await openPage("workspace");
    await page.waitForSelector("#memberName:has-text('Admin / Owner')");
    assert.equal(await signInShown(), false);
  });

  test("the player keeps working for a signed-in member: a scanned local file plays and saves go through", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    const music = mkdtempSync(join(tmpdir(), "orvane-member-music-"));
    try {
      writeFileSync(join(music, "Member Artist - Member Tone.wav"), toneWav(6, 330));
      await openPage("computer");
      await page.fill("#folderInput", music);
      await page.click("#scanBtn");
      const row = page.locator("#computerList .row", { hasText: "Member Tone" });
      await row.locator(".row-main").click();
      const src = await waitFor(() => page.evaluate(() => {
        const el = ["deckA", "deckB", "deckDirect"].map((id) => document.getElementById(id)).find((d) => d.getAttribute("src") && !d.paused && d.currentTime > 0.2);
        return el ? el.getAttribute("src") : "";
      }), "the local file playing");
      assert.match(src, /^\/api\/media\/local\/.*[?&]_orv_tok=ORVSESS-/);
      // Without the token the same file is refused: the token is what let it play.
      const bare = await fetch(engine.url + src.replace(/^\//, "").replace(/[?&]_orv_tok=[^&]*/, ""));
      assert.equal(bare.status, 401);

      await row.getByRole("button", { name: /More actions/ }).click();
      await page.getByRole("menuitem", { name: "Add to library" }).click();
      await waitFor(async () => ((await engineJson("/api/state")).data.library || []).some((x) => x.title === "Member Tone"), "the library save");
    } finally {
      rmSync(music, { recursive: true, force: true });
    }
  });

  test("a refused action shows the engine's own sentence", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    const ownerToken = await apiToken();
    const current = await staffConfig(ownerToken);
    const cashier = { name: "Cathy Cashier", username: "cathy", roleId: "cashier", active: true, pin: CASHIER_PIN };
    const saved = await engineJson("/api/orvane/rbac/save", { token: ownerToken, users: current.users.concat([cashier]) });
    assert.equal(saved.data.ok, true, JSON.stringify(saved.data));
    const cathy = saved.data.users.find((u) => u.username === "cathy");

    await signInAs(cathy.id, CASHIER_PIN);
    await openWorkspaceScreen(page, "customers");
    await page.waitForSelector("#customersTitle");
    // A cashier may add customers but not delete them, and has no staff screen.
    assert.equal(await page.locator("#ws-tab-staff").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Add customer" }).count(), 1);
    await engineJson("/api/orvane/customers", { name: "Kept Customer", phone: "0700" }, ownerToken);
    await openTab("customers");
    await page.waitForSelector("#customerList .row:has-text('Kept Customer')");
    assert.equal(await page.locator("#customerList").getByRole("button", { name: /^Delete/ }).count(), 0);

    // The owner takes the right to create away while the cashier's screen is open.
    const roles = current.roles.map((r) => (r.id === "cashier" ? { ...r, actions: { ...r.actions, canCreate: false } } : r));
    assert.equal((await engineJson("/api/orvane/rbac/save", { token: ownerToken, roles })).data.ok, true);
    await page.getByRole("button", { name: "Add customer" }).click();
    await page.fill("dialog input[name='name']", "Refused Customer");
    await page.click("dialog button[type='submit']");
    await page.waitForSelector("dialog .form-error:has-text('Your account has read-only access and cannot create or modify records.')");
    assert.ok((await toastTexts()).includes("Your account has read-only access and cannot create or modify records."));
    assert.ok(!(await engineCustomers()).some((c) => c.name === "Refused Customer"));
    await shot("desktop-refused");
    await page.click("dialog button:has-text('Cancel')");
    assert.equal((await engineJson("/api/orvane/rbac/save", { token: ownerToken, roles: current.roles })).data.ok, true);
  });

  test("support tickets: one sent, one waiting while the service is unreachable, and the engine's sentence for a missing contact", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    await signInAs("usr-admin", OWNER_PIN);
    await openWorkspaceScreen(page, "support");
    const send = async (values) => {
      for (const [name, value] of Object.entries(values)) await page.fill(`#ticketForm [name='${name}']`, value);
      await page.click("#ticketForm button[type='submit']");
    };
    await send({ name: "Ann Owner", email: "", phone: "", subject: "No contact", message: "Please call me" });
    await page.waitForSelector("#ticketForm .form-error:has-text('Please include your email or WhatsApp phone so we can reply.')");

    await send({ name: "Ann Owner", email: "ann@example.com", subject: "Printer help", message: "The receipt printer is silent" });
    await page.waitForSelector(".ticket-list li:has-text('Printer help') .tag:has-text('Sent')");
    assert.ok((await page.locator(".ticket-list li", { hasText: "Printer help" }).textContent()).includes("TCK-1001"));
    assert.equal(productService.tickets.at(-1).subject, "Printer help");

    productService.online = false;
    await send({ name: "Ann Owner", phone: "0711000222", subject: "Offline question", message: "Sent while offline" });
    await page.waitForSelector(".ticket-list li:has-text('Offline question') .tag:has-text('Waiting to send')");
    assert.match(await page.locator(".ticket-list li", { hasText: "Offline question" }).textContent(), /TCK-LOCAL-\d{6}/);
    await waitFor(async () => (await toastTexts()).some((t) => t.endsWith("is saved and will be sent when the support service can be reached.")), "the waiting ticket's message", 15000);
    productService.online = true;

    // A service that answers but refuses is not taken for this computer being offline.
    productService.refuse = true;
    await send({ name: "Ann Owner", phone: "0711000222", subject: "Refused question", message: "Refused by the service" });
    await page.waitForSelector(".ticket-list li:has-text('Refused question') .tag:has-text('Waiting to send')");
    const refused = await waitFor(async () => (await toastTexts()).find((t) => t.includes("did not accept it")), "the refused ticket's message", 15000);
    assert.match(refused, /^Ticket TCK-LOCAL-\d{6} is saved on this computer\. The support service did not accept it just now; it is offered again later\.$/);
    productService.refuse = false;
  });

  test("customer list round trip on a phone: add, search, edit, delete", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    await page.setViewportSize(PHONE);
    try {
      await signInAs("usr-admin", OWNER_PIN);
      await openWorkspaceScreen(page, "customers");
      const addCustomer = async (values) => {
        await page.getByRole("button", { name: "Add customer" }).click();
        for (const [name, value] of Object.entries(values)) await page.fill(`dialog [name='${name}']`, value);
        await page.click("dialog button[type='submit']");
        await page.waitForSelector("dialog", { state: "detached" });
      };
      await addCustomer({ name: "Grace Wanjiru", phone: "0722000111", kraPin: "a012b", nfcTag: "04a1b2" });
      await addCustomer({ name: "Peter Otieno", phone: "0733000222" });
      await page.waitForSelector("#customerList .row:has-text('Grace Wanjiru')");
      await page.waitForSelector("#customerList .row:has-text('Peter Otieno')");
      const grace = (await engineCustomers()).find((c) => c.name === "Grace Wanjiru");
      assert.equal(grace.kraPin, "A012B");
      assert.equal(grace.nfcTag, "04A1B2");
      await shot("phone-customers");

      await page.fill("#customerSearch", "grace");
      await waitFor(async () => (await page.locator("#customerList .row").count()) === 1, "the search to leave one customer");
      assert.equal(await page.locator("#customerList .row .title").textContent(), "Grace Wanjiru");

      await page.getByRole("button", { name: "Edit Grace Wanjiru" }).click();
      await page.fill("dialog [name='phone']", "0722999888");
      await page.click("dialog button[type='submit']");
      await page.waitForSelector("#customerList .row:has-text('0722999888')");
      const afterEdit = (await engineCustomers()).filter((c) => c.name === "Grace Wanjiru");
      assert.equal(afterEdit.length, 1);
      assert.equal(afterEdit[0].id, grace.id);
      assert.equal(afterEdit[0].phone, "0722999888");

      await page.fill("#customerSearch", "");
      await page.getByRole("button", { name: "Delete Peter Otieno" }).click();
      await page.getByRole("button", { name: "Delete", exact: true }).click();
      await page.waitForSelector("#customerList .row:has-text('Peter Otieno')", { state: "detached" });
      const left = await engineCustomers();
      assert.ok(!left.some((c) => c.name === "Peter Otieno"));
      assert.ok(left.some((c) => c.name === "Grace Wanjiru"));
    } finally {
      await page.setViewportSize(DESKTOP);
    }
  });

  test("every workspace screen fits a 360-pixel phone and a desktop window", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    const tabs = ["customers", "business", "support", "notifications", "staff", "audit", "about"];
    for (const [size, label] of [[PHONE, "phone"], [DESKTOP, "desktop"]]) {
      await page.setViewportSize(size);
      await openPage("workspace");
      for (const tab of tabs) {
        await openWorkspaceScreen(page, tab);
        await page.waitForLoadState("networkidle");
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${tab} is wider than the ${label} window by ${overflow} px`);
        await shot(`${label}-workspace-${tab}`);
      }
    }
    await page.setViewportSize(PHONE);
    await page.click("#signOutBtn");
    await page.waitForSelector("#signinScreen:not([hidden])");
    for (const key of await page.$$(".pin-key")) {
      const box = await key.boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= PHONE.width && box.height >= 44, "a PIN key is off the screen or too small to tap");
    }
    await shot("phone-signin");
    await page.setViewportSize(DESKTOP);
  });

  test("staff access switched off again from a phone", async (t) => {
    if (!staffRoutes) return t.skip("staff access is not in this engine");
    await page.setViewportSize(PHONE);
    try {
      await signInAs("usr-admin", OWNER_PIN);
      await openWorkspaceScreen(page, "staff");
      await page.uncheck("#staffAccessForm input[name='enabled']");
      await page.click("#staffAccessForm button[type='submit']");
      await waitFor(async () => (await staffConfig()).enabled === false, "staff access off in the engine");
      await page.waitForSelector("#memberBox", { state: "hidden" });
      await openPage("workspace");
      assert.equal(await signInShown(), false);
      await page.waitForSelector("#ws-tab-staff", { state: "attached" });
    } finally {
      await page.setViewportSize(DESKTOP);
    }
  });

  test("no script error happened on any page", () => {
    assert.deepEqual(pageErrors, []);
  });
});
