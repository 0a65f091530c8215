// The messaging screens in headless Chromium against the real engine, with a loopback server
// standing in for Twilio and MSpace: the integration settings form (a saved secret is never shown
// back, "clear" removes it, a form saved unchanged keeps it), the composer sending through the
// saved provider, and the bulk SMS form with its log. Desktop and phone widths.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, makeProgramFolder, openWorkspaceScreen, startEngine, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });

const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 360, height: 740 };
const MSPACE_SECRET = "ms-browser-secret-98765";
const TWILIO_TOKEN = "tw-browser-token-4242";

let provider, folder, engine, browser, page;
const pageErrors = [];

// Twilio's message path and MSpace's send path; every request is kept.
function startProvider() {
  const requests = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => { body += chunk; });
    request.on("end", () => {
      requests.push({ method: request.method, url: request.url, headers: request.headers, body });
      response.writeHead(request.url.startsWith("/2010-04-01/Accounts/") ? 201 : 200, { "Content-Type": "application/json" });
      response.end(request.url === "/mspace/send" ? JSON.stringify({ message: [{ status: 111 }, { status: 111 }] }) : "{\"sid\":\"SM1\"}");
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    resolve({ base: `http://127.0.0.1:${server.address().port}`, requests, close: () => { server.closeAllConnections(); server.close(); } });
  }));
}

async function info() {
  const response = await fetch(engine.url + "api/orvane/info");
  return response.json();
}
async function openTab(id) {
  await page.goto("about:blank");
  await page.goto(engine.url + "#workspace");
  await page.waitForSelector("body[data-ready]");
  await openWorkspaceScreen(page, id);
}
const shot = (name) => page.screenshot({ path: join(outputFolder, name + ".png") });
const form = (id) => page.locator("#" + id);

// Every value, placeholder and text of the page: a saved secret must appear in none of them.
const pageTexts = () => page.evaluate(() => [document.body.innerText,
  ...Array.from(document.querySelectorAll("input, textarea, select")).map((c) => c.value + " " + (c.placeholder || ""))].join("\n"));

describe("messaging screens", { concurrency: false }, () => {
  before(async () => {
    provider = await startProvider();
    process.env.ORVANE_TWILIO_BASE = provider.base;
    process.env.ORVANE_MSPACE_URL = provider.base + "/mspace/send";
    folder = makeProgramFolder([]);
    engine = await startEngine(folder);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("pageerror", (error) => pageErrors.push(error.message));
    await page.setViewportSize(DESKTOP);
  });

  after(async () => {
    if (browser) await browser.close();
    if (engine) await engine.stop();
    if (folder) folder.remove();
    if (provider) provider.close();
  });

  test("settings form: secrets saved, never shown back, kept when untouched, cleared on request", async () => {
    await openTab("integrations");
    const settings = form("integrationsForm");
    await settings.locator("input[name='mspaceApiKey']").fill(MSPACE_SECRET);
    await settings.locator("input[name='mspaceUsername']").fill("shop");
    await settings.locator("input[name='mspaceSenderId']").fill("SHOP");
    await settings.locator("select[name='smsProvider']").selectOption("twilio");
    await settings.locator("input[name='config:sms:accountSid']").fill("AC77");
    await settings.locator("input[name='config:sms:authToken']").fill(TWILIO_TOKEN);
    await settings.locator("input[name='config:sms:fromNumber']").fill("+15550001");
    // Vonage's fields are not shown while Twilio is chosen.
    assert.equal(await settings.locator("input[name='config:sms:apiSecret']").isVisible(), false);
    await settings.locator("button[type='submit']").click();
    await waitFor(async () => (await info()).integrations.mspaceApiKeyConfigured === true, "the MSpace key to be saved");
    // The message names what was changed, and nothing else.
    const saved = await (await page.waitForSelector(".toast p:has-text('Saved the settings of')")).textContent();
    assert.equal(saved, "Saved the settings of MSpace bulk SMS, SMS provider.");
    await page.waitForSelector("#integrationsForm input[name='mspaceApiKey'][placeholder^='Saved']");
    await shot("desktop-integrations");

    let view = (await info()).integrations;
    assert.equal(view.smsProvider, "twilio");
    assert.equal(view.smsProviderConfig.accountSid, "AC77");
    for (const secret of [MSPACE_SECRET, TWILIO_TOKEN]) {
      assert.ok(!(await pageTexts()).includes(secret), "the form shows a saved secret");
      assert.ok(!JSON.stringify(view).includes(secret), "the engine answered a saved secret");
    }
    assert.equal(await form("integrationsForm").locator("input[name='mspaceApiKey']").inputValue(), "");

    // Saved again untouched: both secrets stay; then the MSpace key is cleared alone.
    await form("integrationsForm").locator("button[type='submit']").click();
    await page.waitForSelector(".toast p:has-text('Nothing was changed; the settings stay as they were.')");
    view = (await info()).integrations;
    assert.equal(view.mspaceApiKeyConfigured, true);
    assert.notEqual(view.smsProviderConfig.authToken, "");
    await openTab("integrations");
    await form("integrationsForm").locator("input[name='clearMspaceApiKey']").check();
    await form("integrationsForm").locator("button[type='submit']").click();
    await waitFor(async () => (await info()).integrations.mspaceApiKeyConfigured === false, "the MSpace key to be cleared");
    assert.equal((await info()).integrations.mspaceUsername, "shop");
    assert.notEqual((await info()).integrations.smsProviderConfig.authToken, "");
  });

  test("composer sends through the saved provider and shows the engine's answer", async () => {
    await openTab("compose");
    const compose = form("composeForm");
    await compose.locator("input[name='recipient']").fill("+254712345678");
    await compose.locator("textarea[name='message']").fill("Your order is ready");
    await compose.locator("button[type='submit']").click();
    await page.waitForSelector("#composeAnswer.ok:has-text('SMS sent via Twilio!')");
    const sent = provider.requests.find((r) => r.url === "/2010-04-01/Accounts/AC77/Messages.json");
    assert.ok(sent, "Twilio got no request");
    assert.equal(sent.headers.authorization, "Basic " + Buffer.from("AC77:" + TWILIO_TOKEN).toString("base64"));
    assert.match(sent.body, /^To=%2B254712345678&From=%2B15550001&Body=Your%20order%20is%20ready/);

    // A provider without settings: the engine's refusal is shown, nothing is sent.
    const before = provider.requests.length;
    await compose.locator("select[name='provider']").selectOption("clicksend");
    await compose.locator("button[type='submit']").click();
    await page.waitForSelector("#composeAnswer.failed:has-text('Save your ClickSend Username & Secret Key first.')");
    assert.equal(provider.requests.length, before);

    await page.setViewportSize(PHONE);
    await openTab("compose");
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, "the composer is wider than a phone");
    const box = await form("composeForm").locator("button[type='submit']").boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= PHONE.width, "the send button is off the screen");
    await shot("phone-compose");
    await openTab("integrations");
    assert.ok((await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth)) <= 0, "the settings form is wider than a phone");
    await shot("phone-integrations");
    await page.setViewportSize(DESKTOP);
  });

  test("bulk SMS goes out and appears in the SMS log", async () => {
    await openTab("integrations");
    await form("integrationsForm").locator("input[name='mspaceApiKey']").fill(MSPACE_SECRET);
    await form("integrationsForm").locator("button[type='submit']").click();
    await waitFor(async () => (await info()).integrations.mspaceApiKeyConfigured === true, "the MSpace key to be saved");

    await openTab("sms");
    const sms = form("smsForm");
    await sms.locator("textarea[name='recipients']").fill("0712345678, 0723456789");
    await sms.locator("textarea[name='message']").fill("Open till late today");
    await sms.locator("button[type='submit']").click();
    await page.waitForSelector("#smsAnswer.ok:has-text('2/2')");
    await page.waitForSelector("#smsLog td:has-text('Sent (111)')");
    const sent = provider.requests.find((r) => r.url === "/mspace/send");
    assert.equal(sent.headers.apikey, MSPACE_SECRET);
    assert.ok(!(await pageTexts()).includes(MSPACE_SECRET), "the SMS screen shows the MSpace key");
    await shot("desktop-sms");
    assert.deepEqual(pageErrors, []);
  });
});
