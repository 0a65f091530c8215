// Phone apps with staff access on: each member's own app password, who may set it, what the
// settings show to whom, API keys per member, and wrong app passwords locking out the PIN too.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { client, engineRequest, makeProgramFolder, md5, rawCall, startEngine } from "./support.mjs";

const OWNER_PIN = "2468";
const CASHIER_PIN = "1357";
let folder, engine, ownerToken, cashierToken, ids;

const engineJson = (path, body, token) => engineRequest(engine.url, path, body, token);
const signIn = async (username, pin) => {
  const answer = await engineJson("/api/orvane/rbac/login", { username, pin });
  assert.equal(answer.data.ok, true, JSON.stringify(answer.data));
  return answer.data.token;
};
const ping = async (params) => JSON.parse((await rawCall(engine.url, "ping", { f: "json", ...params })).bytes)["subsonic-response"];

before(async () => {
  folder = makeProgramFolder([{ id: "t-1", title: "One", artist: "A", album: "B", url: "http://127.0.0.1:9/one.mp3" }]);
  engine = await startEngine(folder);
  assert.equal((await engineJson("/api/phone-apps/settings", { enabled: true, userName: "shop", password: "shop-pass" })).status, 200);
  const config = (await engineJson("/api/orvane/rbac/config")).data;
  const users = config.users.map((user) => (user.id === "usr-admin" ? { ...user, pin: OWNER_PIN } : user))
    .concat([{ name: "Cathy Cashier", username: "cathy", roleId: "cashier", active: true, pin: CASHIER_PIN }]);
  const saved = await engineJson("/api/orvane/rbac/save", { enabled: true, users });
  assert.equal(saved.data.ok, true, JSON.stringify(saved.data));
  ids = Object.fromEntries(saved.data.users.map((user) => [user.username, user.id]));
  ownerToken = await signIn("admin", OWNER_PIN);
  cashierToken = await signIn("cathy", CASHIER_PIN);
});

after(async () => {
  if (engine) await engine.stop();
  if (folder) folder.remove();
});

describe("phone apps with staff access on", { concurrency: false }, () => {
  test("members set their own app password; an administrator sets anyone's", async () => {
    const setPassword = (memberId, password, token) => engineJson("/api/phone-apps/member-password", { memberId, password }, token);
    assert.equal((await setPassword(ids.cathy, "cathy-app", cashierToken)).status, 200);
    assert.equal((await setPassword(ids.admin, "taken-over", cashierToken)).status, 403);
    assert.equal((await setPassword(ids.cathy, "no-sign-in")).status, 401);
    assert.equal((await setPassword(ids.admin, "owner-app", ownerToken)).status, 200);
    assert.equal((await engineJson("/api/phone-apps/settings", { enabled: false }, cashierToken)).status, 403);

    assert.equal((await ping({ u: "cathy", p: "cathy-app" })).status, "ok");
    assert.equal((await ping({ u: "admin", p: "owner-app" })).status, "ok");
    assert.equal((await ping({ u: "admin", p: "taken-over" })).error.code, 40);
    // The app account of staff access off does not sign in while staff access is on.
    assert.equal((await ping({ u: "shop", p: "shop-pass" })).error.code, 40);
    assert.equal((await client(engine.url, { username: "cathy", password: "cathy-app" }).getArtists()).status, "ok");
  });

  test("the settings show a member only themselves, an administrator everyone", async () => {
    const cashierView = (await engineJson("/api/phone-apps", undefined, cashierToken)).data;
    assert.equal(cashierView.staffAccess, true);
    assert.equal(cashierView.account, undefined);
    assert.deepEqual(cashierView.members.map((m) => [m.userName, m.passwordSet, m.passwordMask]), [["cathy", true, "\u2022".repeat(8)]]);
    const ownerView = (await engineJson("/api/phone-apps", undefined, ownerToken)).data;
    assert.deepEqual(ownerView.members.map((m) => m.userName).sort(), ["admin", "cathy"]);
    const anonymous = (await engineJson("/api/phone-apps")).data;
    assert.deepEqual([anonymous.members, anonymous.apiKeys], [[], []]);
    assert.ok(!JSON.stringify([cashierView, ownerView]).includes("cathy-app"));
  });

  test("a member makes API keys for themselves only", async () => {
    const made = await engineJson("/api/phone-apps/api-key", { userName: "cathy" }, cashierToken);
    assert.equal(made.status, 200, JSON.stringify(made.data));
    assert.equal((await engineJson("/api/phone-apps/api-key", { userName: "admin" }, cashierToken)).status, 403);
    const ownerKey = await engineJson("/api/phone-apps/api-key", { userName: "admin" }, ownerToken);
    assert.equal((await ping({ apiKey: made.data.apiKey })).status, "ok");
    assert.equal((await engineJson("/api/phone-apps/api-key/delete", { id: ownerKey.data.id }, cashierToken)).status, 403);
    const cashierKeys = (await engineJson("/api/phone-apps", undefined, cashierToken)).data.apiKeys;
    assert.deepEqual(cashierKeys.map((k) => k.userName), ["cathy"]);
    assert.equal((await engineJson("/api/phone-apps/api-key/delete", { id: made.data.id }, cashierToken)).status, 200);
    assert.equal((await ping({ apiKey: made.data.apiKey })).error.code, 44);
  });

  test("a password this computer cannot read back refuses token sign-in with 41", async () => {
    const file = join(folder.base, "data", "orvane_phone_apps.json");
    const kept = readFileSync(file, "utf8");
    const damaged = JSON.parse(kept);
    damaged.memberPasswords[ids.admin] = "ovdp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    writeFileSync(file, JSON.stringify(damaged));
    try {
      const salt = "pepper";
      assert.equal((await ping({ u: "admin", t: md5("owner-app" + salt), s: salt })).error.code, 41);
      assert.equal((await ping({ u: "admin", p: "owner-app" })).error.code, 40);
    } finally {
      writeFileSync(file, kept);
    }
    assert.equal((await ping({ u: "admin", p: "owner-app" })).status, "ok");
  });

  test("wrong app passwords lock the member's PIN sign-in out too", async () => {
    for (let attempt = 0; attempt < 5; attempt++) assert.equal((await ping({ u: "cathy", p: "wrong" })).error.code, 40);
    assert.match((await ping({ u: "cathy", p: "cathy-app" })).error.message, /Try again in \d+ seconds/);
    const pinSignIn = await engineJson("/api/orvane/rbac/login", { username: "cathy", pin: CASHIER_PIN });
    assert.equal(pinSignIn.data.ok, false, JSON.stringify(pinSignIn.data));
    // Another member is not touched.
    assert.equal((await ping({ u: "admin", p: "owner-app" })).status, "ok");
  });
});
