/*
 * Sends HTTP requests to the sign-in, sign-out, save, audit and config routes and compares the
 * answers with what lands in the stored access file. Tests first save a team while staff access is
 * still off, because once it is on a save needs the token or PIN of someone who may manage users.
 * Sign-ins hand out tokens, which later requests carry in the body or in the query. The audit log
 * is newest first, so index 0 is the entry just written. Several refusals are checked by comparing
 * the stored file before and after.
 */
#include "common/text.h"
#include "lib/json/json_writer.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/access/staff_answers.h"

#include <cstdlib>

namespace json = boost::json;

namespace {

// Compared as a whole object, so an extra member in the answer fails the test too.
const json::object kOk{{"ok", true}};
constexpr char kRbacFile[] = "data/orvane_rbac.json";

class StaffAccessHttpTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override { StartWorkspace(); }

    json::object Call(const std::string& route, const json::object& body, int expectedStatus = 200) {
        const HttpReply reply = Post("/api/orvane/rbac/" + route, JsonText(body));
        EXPECT_EQ(reply.status, expectedStatus) << route << " " << reply.body;
        return ParseObject(reply.body);
    }
    HttpReply SignIn(const std::string& who, const std::string& pin) {
        return Post("/api/orvane/rbac/login", JsonText(json::object{{"username", who}, {"pin", pin}}));
    }
    std::string TokenOf(const std::string& who, const std::string& pin) {
        const HttpReply reply = SignIn(who, pin);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return ParseObject(reply.body)["token"].as_string().c_str();
    }
    // Reads the log afresh without a token. Reading adds no entry of its own, which the before and
    // after counts rely on.
    json::array AuditLog() { return ParseObject(Get("/api/orvane/rbac/config").body)["auditLog"].as_array(); }

    // The owner with PIN 1234, a cashier with PIN 1111, a suspended clerk, all
    // saved while staff access is off, with `enabled` as given.
    json::object SaveTeam(bool enabled, int expectedStatus = 200) {
        // The owner's PIN has to come in this save when enabled is true, or the answer is 422.
        // Cash is sent without an id, so tests reach that member by user name.
        json::array users{
            json::object{{"id", "usr-admin"}, {"name", "Owner"}, {"username", "admin"}, {"roleId", "admin"}, {"pin", "1234"}},
            json::object{{"name", "Cash"}, {"username", "cash"}, {"roleId", "cashier"}, {"pin", "1111"}},
            json::object{{"id", "usr-off"}, {"name", "Off"}, {"username", "off"}, {"roleId", "viewer"}, {"active", false}},
        };
        return Call("save", json::object{{"enabled", enabled}, {"users", users}}, expectedStatus);
    }
};

}  // namespace

TEST_F(StaffAccessHttpTest, SignInSignOutAndAuditAnswerTheirFixedTexts) {
    const json::object saved = SaveTeam(false);
    const std::string savedText = JsonText(saved);
    EXPECT_EQ(savedText.find("pinHash"), std::string::npos);
    // The quotes are part of the search, so it finds a member named pin and not pinHash, which the
    // stored file does hold.
    EXPECT_EQ(savedText.find("\"pin\""), std::string::npos);
    EXPECT_EQ(saved.at("users").as_array()[1].at("hasPin"), true);
    const std::string stored = folder_.Read("app/" + std::string(kRbacFile));
    EXPECT_NE(stored.find("pinHash"), std::string::npos);
    EXPECT_EQ(stored.find("\"pin\""), std::string::npos);
    EXPECT_EQ(stored.find("1111"), std::string::npos);

    HttpReply reply = SignIn("ghost", "1");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, kNoSuchUserJson);
    // Names match without regard to case, so OFF finds the member off, as ADMIN finds admin
    // further down.
    reply = SignIn("OFF", "");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, kSuspendedUserJson);

    const size_t before = AuditLog().size();
    reply = SignIn("cash", "9999");
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, kWrongPinJson);
    json::array audit = AuditLog();
    ASSERT_EQ(audit.size(), before + 1);
    EXPECT_EQ(audit[0].at("actor"), "Cash");
    EXPECT_EQ(audit[0].at("event"), "Failed PIN sign-in attempt blocked");

    reply = SignIn("ADMIN", "1234");
    ASSERT_EQ(reply.status, 200);
    json::object signedIn = ParseObject(reply.body);
    const std::string token = signedIn["token"].as_string().c_str();
    // 32 is the 8 characters of ORVSESS- plus 24 more. rfind with position 0 can match only at the
    // start, so the next check is a prefix test.
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.rfind("ORVSESS-", 0), 0u);
    EXPECT_EQ(signedIn["user"].at("id"), "usr-admin");
    EXPECT_EQ(signedIn["user"].at("hasPin"), true);
    EXPECT_EQ(reply.body.find("pinHash"), std::string::npos);
    EXPECT_EQ(signedIn["config"].at("currentUser").at("id"), "usr-admin");
    EXPECT_EQ(signedIn["config"].at("token"), json::value(token));
    EXPECT_EQ(AuditLog()[0].at("event"), "Signed in (admin)");
    EXPECT_EQ(ParseObject(Get("/api/orvane/rbac/config?_orv_tok=" + token).body)["currentUser"].at("name"), "Owner");

    const std::string cashToken = TokenOf("cash", "1111");
    EXPECT_EQ(AuditLog()[0].at("event"), "Signed in (cashier)");

    // The audit endpoint: nothing for a blank event; the actor from the body,
    // else the signed-in member, else "Staff".
    const size_t count = AuditLog().size();
    EXPECT_EQ(Call("audit", {{"event", "  "}}), kOk);
    EXPECT_EQ(AuditLog().size(), count);
    Call("audit", {{"event", " Opened the till "}, {"token", cashToken}});
    Call("audit", {{"event", "Closed the till"}, {"actor", "Bob"}, {"token", cashToken}});
    Call("audit", {{"event", "Printed a receipt"}});
    audit = AuditLog();
    // Newest first, so the three entries read backwards: the receipt is at 0, Bob's at 1 and the
    // till opening at 2, its event stored without the outer blanks.
    EXPECT_EQ(audit[2].at("actor"), "Cash");
    EXPECT_EQ(audit[2].at("event"), "Opened the till");
    EXPECT_EQ(audit[1].at("actor"), "Bob");
    EXPECT_EQ(audit[0].at("actor"), "Staff");

    EXPECT_EQ(Call("logout", {{"token", token}}), kOk);
    audit = AuditLog();
    // The entry names Owner, so the member has to be found from the token before the token is
    // dropped.
    EXPECT_EQ(audit[0].at("actor"), "Owner");
    EXPECT_EQ(audit[0].at("event"), "Signed out / locked workstation");
    // With staff access off, a config read with a dead token still gives the owner as current user
    // rather than nobody.
    EXPECT_EQ(ParseObject(Get("/api/orvane/rbac/config?token=" + token).body)["currentUser"].at("id"), "usr-admin");
    EXPECT_EQ(Call("logout", {{"token", token}}), kOk);  // no longer known
    EXPECT_EQ(AuditLog().size(), audit.size());
}

TEST_F(StaffAccessHttpTest, SaveRefusesToLeaveNoAdministratorOrAnAdministratorWithoutPin) {
    const std::string path = AppPath(kRbacFile);
    // An owner without a PIN may be stored while staff access is off. That leaves no PIN to fall
    // back on when a case below sends only enabled.
    Call("save", {{"users", json::array{json::object{{"id", "usr-admin"}, {"name", "Owner"}, {"roleId", "admin"}}}}});
    const std::string before = folder_.Read("app/" + std::string(kRbacFile));

    // A suspended administrator does not count, even with a PIN. An empty user list is taken as a
    // real list with nobody in it, unlike a body without users, which keeps the stored ones. In
    // the last case the cashier's PIN does not stand in for the administrator's.
    const struct {
        json::object body;
        const char* answer;
    } cases[] = {
        {{{"users", json::array{json::object{{"name", "Cash"}, {"roleId", "cashier"}}}}}, kNoAdministratorLeftJson},
        {{{"users", json::array{json::object{{"id", "usr-admin"}, {"roleId", "ADMIN"}, {"active", false}, {"pin", "1"}}}}},
         kNoAdministratorLeftJson},
        {{{"users", json::array()}}, kNoAdministratorLeftJson},
        {{{"enabled", true}}, kAdministratorWithoutPinJson},
        {{{"enabled", true},
          {"users", json::array{json::object{{"id", "usr-admin"}, {"roleId", "admin"}},
                                json::object{{"id", "usr-2"}, {"roleId", "cashier"}, {"pin", "1111"}}}}},
         kAdministratorWithoutPinJson},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Post("/api/orvane/rbac/save", JsonText(c.body));
        EXPECT_EQ(reply.status, 422) << JsonText(c.body);
        EXPECT_EQ(reply.body, c.answer);
        // The audit log is kept in this same file, so equal text also means that the refusal left
        // no entry.
        EXPECT_EQ(folder_.Read("app/" + std::string(kRbacFile)), before);
    }

    // The owner's PIN sent in the same save switches staff access on.
    const json::object answer = Call(
        "save", {{"enabled", true},
                 {"users", json::array{json::object{{"id", "usr-admin"}, {"roleId", "admin"}, {"pin", " 2468 "}}}}});
    EXPECT_EQ(answer.at("enabled"), true);
    EXPECT_EQ(answer.at("token").as_string().size(), 32u);  // the caller stays signed in
    const json::object stored = ParseObject(folder_.Read("app/" + std::string(kRbacFile)));
    const json::object& owner = stored.at("users").as_array()[0].as_object();
    EXPECT_FALSE(owner.contains("pin"));
    EXPECT_EQ(owner.at("pinHash").as_string().size(), 64u);
    EXPECT_EQ(stored.at("auditLog").as_array()[0].at("event"), "Updated staff users, roles & screen permissions");
    // The PIN was sent with blanks around it and is accepted without them. No user name was sent,
    // so the id serves as the sign-in name.
    EXPECT_EQ(SignIn("usr-admin", "2468").status, 200);
}

TEST_F(StaffAccessHttpTest, WithStaffAccessOnOnlyUserManagersOrTheirPinMaySave) {
    SaveTeam(true);
    const std::string owner = TokenOf("admin", "1234");
    const std::string cashier = TokenOf("cash", "1111");
    const json::object change{{"autoLockMinutes", 5}, {"auditNote", " Shift change "}};

    // Nobody, a cashier's token, a PIN that belongs to no one, and 1111, a correct PIN whose owner
    // may not manage users. Five wrong PINs in a row start a lockout, so a longer list could make
    // the 1234 save below answer 429.
    for (const json::object& who : {json::object{}, json::object{{"token", cashier}}, json::object{{"adminPin", "9999"}},
                                    json::object{{"adminPin", "1111"}}}) {
        json::object body = change;
        for (const auto& member : who) body[member.key()] = member.value();
        const HttpReply reply = Post("/api/orvane/rbac/save", JsonText(body));
        EXPECT_EQ(reply.status, 403) << JsonText(who);
        EXPECT_EQ(reply.body, kSaveNotAllowedJson);
    }

    json::object body = change;
    body["token"] = owner;
    json::object answer = Call("save", body);
    EXPECT_EQ(answer.at("autoLockMinutes"), 5);
    // A save with a token keeps that sign-in; the save by PIN below opens a new one, so its token
    // differs.
    EXPECT_EQ(answer.at("token"), json::value(owner));
    EXPECT_EQ(answer.at("users").as_array().size(), 3u);  // kept when none are sent
    EXPECT_EQ(answer.at("auditLog").as_array()[0].at("actor"), "Owner");
    EXPECT_EQ(answer.at("auditLog").as_array()[0].at("event"), "Shift change");

    answer = Call("save", {{"adminPin", "1234"}, {"requireLoginOnStart", true}});
    EXPECT_EQ(answer.at("requireLoginOnStart"), true);
    EXPECT_EQ(answer.at("currentUser").at("id"), "usr-admin");  // the PIN's owner is signed in
    EXPECT_NE(answer.at("token"), json::value(owner));
    EXPECT_EQ(SignIn("cash", "1111").status, 200);  // PINs stay when the users are not sent
}

TEST_F(StaffAccessHttpTest, SwitchingStaffAccessOnEndsSignInsMadeWhileItWasOff) {
    SaveTeam(false);
    const std::string early = TokenOf("admin", "1234");
    // The body {} may be refused for other reasons, so the checks here look only at whether the
    // answer is 401.
    EXPECT_NE(HttpFetch(port_, "POST", "/api/state/put?_orv_tok=" + early, "{}").status, 401);  // passes the gate
    // The owner's PIN is already stored, so enabled alone is enough. The answer carries a new
    // token, without which the caller would be shut out together with the earlier sign-ins.
    const json::object answer = Call("save", {{"enabled", true}});
    const std::string fresh = answer.at("token").as_string().c_str();
    EXPECT_EQ(HttpFetch(port_, "POST", "/api/state/put?_orv_tok=" + early, "{}").status, 401);
    EXPECT_NE(HttpFetch(port_, "POST", "/api/state/put?_orv_tok=" + fresh, "{}").status, 401);
}

TEST_F(StaffAccessHttpTest, RepeatedWrongPinsLockTheUserOutAndTheAnswerSaysHowLongToWait) {
    SaveTeam(true);
    const size_t before = AuditLog().size();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SignIn("admin", "000" + std::to_string(i)).status, 401);
    EXPECT_EQ(SignIn("admin", "0004").status, 429);  // the fifth in a row starts the lockout
    const HttpReply reply = SignIn("admin", "1234");  // the right PIN, but not checked now
    EXPECT_EQ(reply.status, 429);
    // atoi gives 0 for a missing or non-numeric header, which the lower bound then catches.
    const int wait = std::atoi(reply.Header("Retry-After").c_str());
    EXPECT_GE(wait, 1) << reply.Header("Retry-After");
    EXPECT_LE(wait, 30);
    // The sentence is rebuilt from the header's number, so the two must agree; a wait of 1 gives
    // "1 second".
    EXPECT_EQ(ParseObject(reply.body),
              (json::object{{"ok", false},
                            {"error", "Too many wrong PINs. Please wait " + std::to_string(wait) +
                                          (wait == 1 ? " second" : " seconds") + " before trying again."}}));
    const json::array audit = AuditLog();
    // The six are the four 401 answers, the fifth wrong PIN that started the lockout, and the
    // right PIN refused during it.
    ASSERT_EQ(audit.size(), before + 6);  // each refused attempt once
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(audit[i].at("event"), "Failed PIN sign-in attempt blocked");

    // Nor through the admin PIN of a save, which answers the same way.
    const HttpReply save = Post("/api/orvane/rbac/save", R"({"adminPin":"1234","autoLockMinutes":9})");
    EXPECT_EQ(save.status, 429);
    EXPECT_FALSE(save.Header("Retry-After").empty());
    EXPECT_NE(GetString(ParseObject(save.body), "error").find("Too many wrong PINs. Please wait "), std::string::npos);
    EXPECT_EQ(ParseObject(Get("/api/orvane/rbac/config").body).at("autoLockMinutes"), 0);

    EXPECT_EQ(SignIn("cash", "1111").status, 200);  // other users are not held up
    const std::string record = folder_.Read("app/data/orvane_pin_throttle.json");
    EXPECT_NE(record.find("usr-admin"), std::string::npos);
    EXPECT_EQ(record.find("1234"), std::string::npos);
}

TEST_F(StaffAccessHttpTest, WrongAdminPinsInASaveCountTowardTheLockout) {
    SaveTeam(true);
    // The index completes the PIN in the raw JSON: for 0 the body is {"adminPin":"9990"}.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Post("/api/orvane/rbac/save", R"({"adminPin":"999)" + std::to_string(i) + R"("})").status, 403);
    EXPECT_EQ(Post("/api/orvane/rbac/save", R"({"adminPin":"9994"})").status, 429);
    // The right PIN is refused on the sign-in route as well, because wrong PINs in a save count
    // toward the same lockout of the owner.
    EXPECT_EQ(SignIn("admin", "1234").status, 429);
}

TEST_F(StaffAccessHttpTest, TwoUsersCannotShareAUserName) {
    SaveTeam(false);
    const std::string before = folder_.Read("app/" + std::string(kRbacFile));
    // Is part of the lists below, since a list without an administrator is also refused with 422
    // and the status would then not show the clash.
    const json::object owner{{"id", "usr-admin"}, {"username", "admin"}, {"roleId", "admin"}};
    // Names clash after trimming and with ASCII letters compared without case. In the last pair
    // admin already clashes with the owner in the list.
    const struct {
        const char* first;
        const char* second;
    } clashes[] = {{"cathy", "cathy"}, {"cathy", " CATHY "}, {"Ça va", "Ça va"}, {"admin", "Admin"}};
    for (const auto& clash : clashes) {
        const json::array users{owner,
                                json::object{{"name", "Cathy"}, {"username", clash.first}, {"roleId", "cashier"}},
                                json::object{{"name", "Cat"}, {"username", clash.second}, {"roleId", "viewer"}}};
        const HttpReply reply = Post("/api/orvane/rbac/save", JsonText(json::object{{"users", users}}));
        EXPECT_EQ(reply.status, 422) << clash.second;
        const std::string error = ToLowerAscii(GetString(ParseObject(reply.body), "error"));
        // Both sides are put in lower case, so the error may quote the name in the first or the
        // second user's spelling.
        EXPECT_NE(error.find("user name \"" + ToLowerAscii(Trim(clash.first)) + "\""), std::string::npos) << error;
        EXPECT_EQ(folder_.Read("app/" + std::string(kRbacFile)), before);  // nothing stored
    }

    // Different names (letters beyond ASCII compared as written), and users without a user name, are fine.
    const json::array users{owner, json::object{{"name", "A"}, {"username", "cathy"}, {"roleId", "cashier"}},
                            json::object{{"name", "B"}, {"username", "cathy2"}, {"roleId", "cashier"}},
                            json::object{{"name", "E"}, {"username", "Ça va"}, {"roleId", "cashier"}},
                            json::object{{"name", "F"}, {"username", "ça va"}, {"roleId", "cashier"}},
                            json::object{{"name", "C"}, {"roleId", "viewer"}},
                            json::object{{"name", "D"}, {"username", "  "}, {"roleId", "viewer"}}};
    EXPECT_EQ(Post("/api/orvane/rbac/save", JsonText(json::object{{"users", users}})).status, 200);
}

TEST_F(StaffAccessHttpTest, TheGateCoversThePlayerApiAndTakesTheBodyTokenOutBeforeAnyRouteStoresIt) {
    SaveTeam(true);
    const std::string owner = TokenOf("admin", "1234");
    const std::string cashier = TokenOf("cash", "1111");

    EXPECT_EQ(Get("/api/state").status, 200);
    HttpReply reply = Post("/api/settings", R"({"volume":0.25})");
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, kSignInNeededJson);
    EXPECT_EQ(Post("/api/track-icon/radio", "").status, 401);
    reply = Post("/api/settings", R"({"volume":0.25,"_orvToken":")" + cashier + R"("})");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, kActionRefusedJson);
    // The cashier just refused for settings may store this state section, so the right depends on
    // the route and not on the member alone.
    EXPECT_EQ(Post("/api/state/put?_orv_tok=" + cashier, R"({"section":"recent","value":[]})").status, 200);

    EXPECT_EQ(Post("/api/settings", R"({"volume":0.25,"_orvToken":")" + owner + R"("})").status, 200);
    const std::string state = Get("/api/state").body;
    EXPECT_NE(state.find("\"volume\":0.25"), std::string::npos);
    EXPECT_EQ(state.find("_orvToken"), std::string::npos);

    reply = Post("/api/orvane/business-profile", R"({"businessName":"Duka","_orvToken":")" + owner + R"("})");
    EXPECT_EQ(reply.status, 200);
    // Compares the whole profile, so a token left in it would fail as a second member.
    EXPECT_EQ(ParseObject(reply.body)["profile"], (json::object{{"businessName", "Duka"}}));
    EXPECT_EQ(folder_.Read("app/data/orvane_business.json").find(owner), std::string::npos);
    EXPECT_EQ(Get("/api/orvane/info").body.find(owner), std::string::npos);
    EXPECT_EQ(folder_.Read("app/" + std::string(kRbacFile)).find(owner), std::string::npos);
}
