// The hardware and payment screens in headless Chromium against the real engine, at desktop
// and phone width: a printer scan and a test receipt through a recording "lp" first on PATH,
// a cash-drawer pulse, a Paystack charge shown pending, then paid, and a PayPal order opened in
// the desktop's browser (a recording "xdg-open") and captured, against loopback providers.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { engineRequest, launchBrowser, makeProgramFolder, openWorkspaceScreen, startEngine, waitFor } from "./support.mjs";

const outputFolder = process.env.ORVANE_TEST_OUTPUT || join(tmpdir(), "orvane-browser-screens");
mkdirSync(outputFolder, { recursive: true });
const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 360, height: 740 };

let tools, folder, engine, browser, page, paystack;
const savedPath = process.env.PATH;

// "lp" keeps each job's arguments and file in the jobs folder; "lpstat" answers with two queues.
function installTools() {
  const base = mkdtempSync(join(tmpdir(), "orvane-cups-"));
  const bin = join(base, "bin");
  const jobs = join(base, "jobs");
  mkdirSync(bin);
  mkdirSync(jobs);
  writeFileSync(join(bin, "lp"), `#!/bin/sh
n=$(( $(ls '${jobs}' | wc -l) / 2 ))
for a in "$@"; do printf '%s\\n' "$a"; done > '${jobs}'/$n.args
for a in "$@"; do last="$a"; done
cat "$last" > '${jobs}'/$n.part && mv '${jobs}'/$n.part '${jobs}'/$n.data
echo "request id is queue-$n (1 file(s))"
`);
  writeFileSync(join(bin, "lpstat"), `#!/bin/sh
case "$*" in
  -e) printf 'Front_Desk\\nKitchen\\n' ;;
  *) printf 'system default destination: Front_Desk\\nprinter Kitchen is idle.\\ndevice for Kitchen: usb://EPSON/TM-T20\\n' ;;
esac
`);
  const opened = join(base, "opened.txt");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  for (const tool of ["lp", "lpstat", "xdg-open"]) chmodSync(join(bin, tool), 0o755);
  const job = (n) => ({
    args: readFileSync(join(jobs, n + ".args"), "utf8").trim().split("\n"),
    data: readFileSync(join(jobs, n + ".data")),
  });
  const count = () => readdirSync(jobs).filter((name) => name.endsWith(".data")).length;
  const openedUrls = () => { try { return readFileSync(opened, "utf8").trim().split("\n"); } catch { return []; } };
  return { bin, job, count, openedUrls, remove: () => rmSync(base, { recursive: true, force: true }) };
}

// Paystack and PayPal on loopback: charges are accepted; a Paystack reference reads as pending
// until `paid` holds it; a PayPal order reads as approved until its capture completes it.
function startPaystack() {
  const state = { paid: new Set(), charges: [], verifies: 0, captures: 0 };
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => { body += chunk; });
    request.on("end", () => {
      const send = (status, value) => { response.writeHead(status, { "Content-Type": "application/json" }); response.end(JSON.stringify(value)); };
      if (request.url === "/charge") {
        state.charges.push({ body: JSON.parse(body), auth: request.headers.authorization });
        return send(200, { status: true, data: { status: "pay_offline" } });
      }
      const verify = /^\/transaction\/verify\/(.+)$/.exec(request.url);
      if (verify) {
        state.verifies++;
        const reference = decodeURIComponent(verify[1]);
        const status = state.paid.has(reference) ? "success" : "ongoing";
        return send(200, { status: true, data: { reference, status, amount: 25050, gateway_response: status === "success" ? "Approved" : "" } });
      }
      if (request.url === "/v1/oauth2/token") return send(200, { access_token: "PAYPAL-TOKEN" });
      if (request.url === "/v2/checkout/orders")
        return send(201, { id: "ORDER-42", links: [{ rel: "approve", href: "https://www.paypal.com/checkoutnow?token=ORDER-42" }] });
      if (request.url === "/v2/checkout/orders/ORDER-42") return send(200, { id: "ORDER-42", status: state.captures ? "COMPLETED" : "APPROVED" });
      if (request.url === "/v2/checkout/orders/ORDER-42/capture") {
        state.captures++;
        return send(201, { id: "ORDER-42", status: "COMPLETED" });
      }
      send(404, { status: false, message: "not found" });
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
    state.base = `http://127.0.0.1:${server.address().port}`;
    state.close = () => server.close();
    resolve(state);
  }));
}

const engineJson = (path, body) => engineRequest(engine.url, path, body);

async function openTab(id) {
  await page.goto("about:blank");
  await page.goto(engine.url + "#workspace");
  await page.waitForSelector("body[data-ready]");
  await openWorkspaceScreen(page, id);
}
const shot = (name) => page.screenshot({ path: join(outputFolder, name + ".png") });
const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);

describe("hardware and payment screens", () => {
  before(async () => {
    tools = installTools();
    paystack = await startPaystack();
    process.env.PATH = tools.bin + ":" + savedPath;
    process.env.ORVANE_PAYSTACK_BASE = paystack.base;
    process.env.ORVANE_PAYPAL_BASE = paystack.base;
    folder = makeProgramFolder([]);
    engine = await startEngine(folder);
    process.env.PATH = savedPath;
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await engineJson("/api/orvane/integrations", {
      paystackSecretKey: "sk_test_browser_key_123456", paypalClientId: "client-id", paypalClientSecret: "paypal-secret-789",
    });
  });
  after(async () => {
    if (browser) await browser.close();
    if (engine) await engine.stop();
    if (folder) folder.remove();
    if (paystack) paystack.close();
    if (tools) tools.remove();
  });

  for (const [size, label] of [[DESKTOP, "desktop"], [PHONE, "phone"]]) {
    test(`scan, choose a printer, print a test receipt and open the drawer (${label})`, async () => {
      await page.setViewportSize(size);
      const before = tools.count();
      await openTab("hardware");
      await page.click("#hardwareScan");
      await page.waitForSelector("#hardwareScanResults td:has-text('usb://EPSON/TM-T20')");
      assert.match(await page.textContent("#hardwareScanResults"), /Front_Desk.*System default/s);
      await page.selectOption("#hardwareDefaults select[name='defaultPrinter']", "Kitchen");
      await page.click("#hardwareDefaults button[type='submit']");
      await waitFor(async () => (await engineJson("/api/orvane/info")).data.integrations.defaultPrinter === "Kitchen", "the saved printer");

      await page.click("#hardwareDefaults button:has-text('Print test receipt')");
      await page.waitForSelector(".toast p:has-text('Sent print job cleanly to Kitchen.')");
      const receipt = tools.job(before);
      assert.deepEqual(receipt.args.slice(0, 2), ["-d", "Kitchen"]);
      const text = receipt.data.toString("utf8");
      assert.match(text, /\r\nPrinter {5}: Kitchen\r\n/);
      assert.match(text, /Hardware printer communication verified!\r\n/);

      await page.click("#hardwareDefaults button:has-text('Open cash drawer')");
      await waitFor(() => tools.count() === before + 2, "the drawer job");
      const drawer = tools.job(before + 1);
      assert.deepEqual(drawer.args.slice(0, -1), ["-d", "Kitchen", "-o", "raw"]);
      assert.deepEqual([...drawer.data], [0x1b, 0x70, 0x00, 0x19, 0xfa, 0x00, 0x0d, 0x0a]);
      await page.waitForSelector(".toast p:has-text('Sent the signal that opens the cash drawer to Kitchen.')");
      assert.ok((await overflow()) <= 0, `the hardware screen is wider than the ${label} window`);
      await shot(`${label}-workspace-hardware`);
    });

    test(`a Paystack charge is shown pending, then paid (${label})`, async () => {
      await page.setViewportSize(size);
      await openTab("payments");
      await page.fill("#paystackForm input[name='amount']", "250.50");
      await page.fill("#paystackForm input[name='phone']", "0712 345 678");
      await page.click("#paystackForm button[type='submit']");
      await page.waitForSelector("#paymentStatus[data-state='pending']");
      const charge = paystack.charges.at(-1);
      assert.equal(charge.body.mobile_money.phone, "+254712345678");
      assert.equal(charge.body.amount, 25050);
      assert.equal(charge.auth, "Bearer sk_test_browser_key_123456");
      assert.match(await page.textContent("#paymentStatus"), /M-Pesa STK prompt sent to customer \(\+254712345678\)/);
      assert.match(await page.textContent("#paymentStatus .payment-state"), /Pending/);
      const seen = paystack.verifies;
      await waitFor(() => paystack.verifies > seen, "a check while pending");
      assert.equal(await page.getAttribute("#paymentStatus", "data-state"), "pending");
      await shot(`${label}-workspace-payment-pending`);

      paystack.paid.add(charge.body.reference);
      await page.waitForSelector("#paymentStatus[data-state='paid']", { timeout: 15000 });
      assert.match(await page.textContent("#paymentStatus"), /Paid.*Payment confirmed \(success\) · 250\.50 KES\./s);
      // What was said while watching is gone once the payment is paid.
      assert.equal(await page.locator("#paymentStatus .payment-message").isVisible(), false);
      assert.ok((await overflow()) <= 0, `the payment screen is wider than the ${label} window`);
      await shot(`${label}-workspace-payment-paid`);
      // The secret key never reaches the page.
      assert.equal((await page.content()).includes("sk_test_browser_key_123456"), false);
    });
  }

  test("a PayPal order opened in the desktop's browser and captured once approved", async () => {
    await page.setViewportSize(DESKTOP);
    await openTab("payments");
    await page.fill("#paypalForm input[name='amountUsd']", "9.5");
    await page.check("#paypalForm input[name='openBrowser']");
    await page.click("#paypalForm button[type='submit']");
    await page.waitForSelector("#paymentStatus[data-state='paid']", { timeout: 15000 });
    assert.match(await page.textContent("#paymentStatus"), /PayPal checkout opened \(\$9\.50 USD\)/);
    assert.equal(await page.getAttribute("#paymentStatus a", "href"), "https://www.paypal.com/checkoutnow?token=ORDER-42");
    await waitFor(() => tools.openedUrls().includes("https://www.paypal.com/checkoutnow?token=ORDER-42"), "the browser opened");
    assert.equal(paystack.captures, 1);
    assert.equal((await page.content()).includes("paypal-secret-789"), false);
    await shot("desktop-workspace-payment-paypal");
  });

  // Runs last: it leaves staff access on.
  test("with staff access on, each member sees only what the role allows", async () => {
    await page.setViewportSize(DESKTOP);
    const config = (await engineJson("/api/orvane/rbac/config")).data;
    const users = config.users.map((user) => (user.id === "usr-admin" ? { ...user, pin: "2468" } : user)).concat([
      { name: "Cathy Cashier", username: "cathy", roleId: "cashier", active: true, pin: "1357" },
      { name: "Abel Accountant", username: "abel", roleId: "accountant", active: true, pin: "9753" },
    ]);
    const saved = await engineJson("/api/orvane/rbac/save", { enabled: true, users });
    assert.equal(saved.data.ok, true, JSON.stringify(saved.data));
    const idOf = (username) => saved.data.users.find((user) => user.username === username).id;
    // Signs the page in with the PIN pad and answers a token of the same member for direct calls.
    const signInPage = async (username, pin) => {
      await page.goto("about:blank");
      await page.goto(engine.url + "#workspace");
      await page.waitForSelector("body[data-ready][data-staff-access]");
      if (!(await page.locator("#signinScreen").isVisible())) await page.click("#signOutBtn");
      await page.waitForSelector("#signinScreen:not([hidden])");
      await page.selectOption("#signinUser", idOf(username));
      await page.click(".pin-key[data-key='clear']");
      for (const digit of pin) await page.click(`.pin-key[data-key="${digit}"]`);
      await page.click("#signinSubmit");
      await page.waitForSelector("#signinScreen", { state: "hidden" });
      const answer = await engineJson("/api/orvane/rbac/login", { username, pin });
      assert.equal(answer.data.ok, true, JSON.stringify(answer.data));
      return answer.data.token;
    };

    // A cashier prints and takes payments but may not change the default devices.
    const cashier = await signInPage("cathy", "1357");
    await openTab("hardware");
    await page.waitForSelector("#hardwareDefaults button:has-text('Print test receipt')");
    assert.equal(await page.locator("#hardwareDefaults button[type='submit']").count(), 0);
    assert.equal(await page.isDisabled("#hardwareDefaults select[name='defaultPrinter']"), true);
    const refused = await engineJson("/api/orvane/integrations?_orv_tok=" + cashier, { defaultPrinter: "Front_Desk" });
    assert.equal(refused.status, 403);
    await openTab("payments");
    await page.waitForSelector("#paystackForm");

    // An accountant sees the payments screen without its forms, and no hardware tab.
    await signInPage("abel", "9753");
    await openTab("payments");
    await page.waitForSelector("text=Only members who may create or edit records can take payments.");
    assert.equal(await page.locator("#paystackForm, #paypalForm").count(), 0);
    assert.equal(await page.locator("#ws-tab-hardware").count(), 0);
  });
});
