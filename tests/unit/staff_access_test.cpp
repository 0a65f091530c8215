/*
 * Checks who may do what once staff access is on: the stored document of roles and members, PIN
 * hashes, session tokens, the lockout after wrong PINs, and the gate that passes or refuses a
 * request. The gate tests save a document through the manager, open sessions for its members and
 * send made-up requests through the fixture's Gate(). That helper finds the route's rule, reads
 * the token and action from the request and asks for the decision. The last test compares the
 * right each declared route asks for with a short list of open paths.
 */
#include "collection/collection_routes.h"
#include "subsonic/subsonic_service.h"
#include "lib/json/json_reader.h"
#include "media/media_manager.h"
#include "music/player_api.h"
#include "tests/support/program_folder.h"
#include "workspace/access/pin_throttle.h"
#include "workspace/access/staff_access.h"
#include "workspace/access/staff_answers.h"
#include "workspace/access/staff_gate.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/workspace_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

class StaffAccessTest : public ::testing::Test {
protected:
    StaffAccessTest() : manager_("orvane-music", "Orvane Music", ProgramFolders::Portable(folder_.Base() + "app"), 19031) {}

    // Builds a member without an "active" field, which counts as active; the tests set it to false
    // to suspend one. The empty hash means no PIN.
    json::object User(const std::string& id, const std::string& roleId) {
        return json::object{{"id", id}, {"name", id + " name"}, {"username", id}, {"roleId", roleId}, {"pinHash", ""}};
    }

    // The gate's decision on a request, with the rule of the route that would
    // answer it, found in the same order the HTTP service asks its routers.
    std::optional<GateRefusal> Gate(const std::string& method, const std::string& path, const std::string& query,
                                    const std::string& body) {
        web::Request request;
        request.method = method;
        request.path = path;
        request.query = query;
        request.body = body;
        // The fallback for a path that no table knows. The first table with a matching row
        // replaces it, so the order of the lookups below matters.
        RouteRule rule = RuleWithoutRow(method);
        if (auto found = EngineRouteTables().Rule(method, path)) rule = *found;
        else if (auto media = Media().RuleFor(method, path)) rule = *media;
        else if (auto player = PlayerApiRule(method, path)) rule = *player;
        // This also takes the token out of request.body, so the request is no longer what the
        // caller passed in.
        const RequestContext context = ReadRequestContext(request, rule);
        return StaffAccessGate(manager_, context);
    }
    TSharedMediaManager& Media() {
        // Created on first use, so tests whose paths are all found in the engine's own tables
        // never set up a media manager.
        if (!media_) media_ = std::make_unique<TSharedMediaManager>(folder_.Path("media-app"));
        return *media_;
    }

    // Stays ahead of the manager, whose folder path is built from it in the constructor.
    ProgramFolder folder_;
    TOrvaneManager manager_;
    std::unique_ptr<TSharedMediaManager> media_;
};

std::vector<std::string> Keys(const json::object& object) {
    // A boost::json object keeps its members in the order they were added, so comparing this list
    // checks the order of the keys as well as their names.
    std::vector<std::string> keys;
    for (const auto& member : object) keys.emplace_back(member.key());
    return keys;
}

}  // namespace

TEST_F(StaffAccessTest, WithoutAFileThePublicViewShowsTheDefaultsAndNoSecrets) {
    std::lock_guard guard(manager_.Lock);
    // There is no file yet, so this gives the built-in document.
    const json::object document = LoadStaffAccess(manager_);
    const json::object view = ParseJsonObject(PublicStaffAccessJson(manager_, document, "")).value();
    EXPECT_EQ(Keys(view), (std::vector<std::string>{"ok", "enabled", "requireLoginOnStart", "autoLockMinutes", "roles",
                                                    "users", "currentUser", "auditLog"}));
    EXPECT_EQ(view.at("enabled"), false);
    std::vector<std::string> roleIds;
    for (const auto& role : view.at("roles").as_array()) roleIds.emplace_back(role.at("id").as_string());
    EXPECT_EQ(roleIds, (std::vector<std::string>{"admin", "manager", "cashier", "accountant", "viewer"}));
    const json::array& users = view.at("users").as_array();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].at("id"), "usr-admin");
    EXPECT_EQ(users[0].at("hasPin"), false);
    // The view says only whether a PIN is set; the hash itself must not leave the engine.
    EXPECT_FALSE(users[0].as_object().contains("pinHash"));
    EXPECT_EQ(Keys(users[0].as_object()).back(), "hasPin");
    // With staff access off the view still names a current user, here the only member there is.
    EXPECT_EQ(view.at("currentUser"), users[0]);
    EXPECT_EQ(view.at("auditLog"), json::array());
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("app/data/orvane_rbac.json")));  // reading writes nothing
}

TEST_F(StaffAccessTest, PinHashesDependOnUserAndPinAndAnEmptyPinMeansNone) {
    const std::string hash = StaffPinHash("orvane-music", "usr-admin", "1234");
    EXPECT_EQ(hash.size(), 64u);
    // Blanks around the user id and the PIN are trimmed before hashing, so a stray space does not
    // lock anyone out.
    EXPECT_EQ(hash, StaffPinHash("orvane-music", " usr-admin ", " 1234 "));
    EXPECT_NE(hash, StaffPinHash("orvane-music", "usr-other", "1234"));
    EXPECT_NE(hash, StaffPinHash("orvane-music", "usr-admin", "1235"));
    // A PIN of blanks is empty after trimming and gives an empty text instead of a hash.
    EXPECT_EQ(StaffPinHash("orvane-music", "usr-admin", "   "), "");
    EXPECT_TRUE(StaffPinMatches(hash, StaffPinHash("orvane-music", "usr-admin", "1234")));
    EXPECT_FALSE(StaffPinMatches(hash, StaffPinHash("orvane-music", "usr-admin", "0000")));
    // An empty PIN hashes to the empty text, which is also what a member without a PIN has stored,
    // so two empty texts must not count as a match.
    EXPECT_FALSE(StaffPinMatches("", ""));
}

TEST_F(StaffAccessTest, LookupsIgnoreLetterCaseAndRightsFollowRoleOrOwnPermissions) {
    json::object document = DefaultStaffAccess();
    json::array& users = document["users"].as_array();
    json::object custom = User("usr-custom", "viewer");
    // With this flag the member's own actions replace those of the role: the viewer role does not
    // decide here, and an action missing from the list is refused.
    custom["useCustomPermissions"] = true;
    custom["actions"] = json::object{{"canDelete", true}};
    json::object customWithout = User("usr-fallback", "cashier");
    // The flag is set but no actions are given, so the role has to decide after all.
    customWithout["useCustomPermissions"] = true;
    json::object capital = User("usr-capital", "Admin");
    json::object suspended = User("usr-off", "admin");
    suspended["active"] = false;
    for (auto* user : {&custom, &customWithout, &capital, &suspended}) users.emplace_back(*user);
    // An edited admin role no longer grants everything, but the admin role id still does.
    json::object& adminRole = document["roles"].as_array()[0].as_object();
    // Takes away both ways the role could grant a right, so what the admins may still do below
    // comes from the role id alone.
    adminRole["fullAccess"] = false;
    adminRole["actions"] = json::object();

    // The id is usr-admin, so this match shows that a member is found by more than the id.
    ASSERT_NE(FindStaffUser(document, "ADMIN"), nullptr);
    EXPECT_EQ(FindStaffUser(document, "ADMIN")->at("id"), "usr-admin");
    EXPECT_EQ(FindStaffUser(document, " USR-CUSTOM ")->at("id"), "usr-custom");
    EXPECT_EQ(FindStaffUser(document, ""), nullptr);
    EXPECT_EQ(FindStaffRole(document, "CASHIER")->at("id"), "cashier");

    const auto may = [&](const char* key, const char* action) {
        return HasStaffAction(&document, FindStaffUser(document, key), action);
    };
    // The role id is written "Admin" here, so the admin check has to ignore letter case too.
    EXPECT_TRUE(may("usr-capital", "canManageUsers"));
    EXPECT_TRUE(may("usr-admin", "canDelete"));
    EXPECT_TRUE(may("usr-custom", "canDelete"));     // its own actions
    EXPECT_FALSE(may("usr-custom", "canPrint"));     // missing from its own actions
    EXPECT_TRUE(may("usr-fallback", "canCreate"));   // no own actions: the role's
    EXPECT_FALSE(may("usr-fallback", "canEdit"));
    EXPECT_FALSE(may("usr-off", "canPrint"));        // suspended
    EXPECT_FALSE(may("nobody", "canPrint"));
}

TEST_F(StaffAccessTest, TheAuditLogKeepsTheNewestHundred) {
    // An entry of the wrong type must not stop the logging: it is replaced by a fresh list.
    json::object document{{"auditLog", "not an array"}};
    // Writes one event more than the log holds, the last one with a blank actor, which is stored
    // as System.
    for (int i = 1; i <= 101; ++i) AddStaffAudit(document, i == 101 ? " " : "Clerk", "event " + std::to_string(i));
    const json::array& log = document.at("auditLog").as_array();
    ASSERT_EQ(log.size(), 100u);
    EXPECT_EQ(log.front().at("event"), "event 101");
    EXPECT_EQ(log.front().at("actor"), "System");
    // New events go in at the front, so event 1 is the one that fell off the end.
    EXPECT_EQ(log.back().at("event"), "event 2");
    EXPECT_EQ(Keys(log.front().as_object()), (std::vector<std::string>{"ts", "actor", "event"}));
}

TEST(StaffSessions, TokensAreRandomOfTheFixedShapeAndFoundInAnyLetterCase) {
    TStaffSessions sessions;
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string token = sessions.Open("usr-admin");
        // The prefix takes 8 characters and the random part 24, which makes 32.
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.rfind("ORVSESS-", 0), 0u);
        EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF", 8), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
    const std::string token = *seen.begin();
    std::string lower = token;
    // The cast matters because std::tolower is undefined for negative values other than EOF, and a
    // plain char may be negative.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(sessions.UserOf(" " + lower + " "), "usr-admin");
    // Closing accepts the lower-case form as well, so the session is gone under its original
    // spelling too.
    sessions.Close(lower);
    EXPECT_EQ(sessions.UserOf(token), "");
    // 49 sessions are still open here. The set is sorted, so its last token differs from the
    // closed first one and from the second one checked below.
    sessions.CloseAllExcept(*seen.rbegin());
    EXPECT_EQ(sessions.UserOf(*seen.rbegin()), "usr-admin");
    EXPECT_EQ(sessions.UserOf(*std::next(seen.begin())), "");
}

TEST(PinThrottle, WrongPinsLockAUserOutForLongerEachTimeUntilARightOne) {
    TPinThrottle throttle;
    // The throttle is told the time on every call, so the test moves its own clock and never
    // waits. The 1000 hours keep it above zero when it is turned back a day later.
    const auto start = TPinThrottle::Clock::time_point{} + 1000h;
    auto now = start;
    for (int i = 0; i < 4; ++i) throttle.RecordWrongPin("usr-a", now);
    EXPECT_EQ(throttle.LockoutLeft("usr-a", now), 0s);
    throttle.RecordWrongPin("usr-a", now);  // the fifth in a row
    // The fifth wrong PIN starts a lockout of 30 seconds, so one second is left after 29.
    EXPECT_EQ(throttle.LockoutLeft("usr-a", now + 29s), 1s);
    EXPECT_EQ(throttle.LockoutLeft("usr-b", now), 0s);  // per user
    EXPECT_EQ(throttle.LockoutLeft("usr-a", now + 30s), 0s);

    // Each further wrong PIN doubles the wait, up to 15 minutes.
    std::chrono::seconds expected = 60s;
    // The waits are 60, 120, 240 and 480 seconds, then 900 three times, because 960 is above the
    // limit.
    for (int i = 0; i < 7; ++i) {
        // An hour is longer than the longest lockout, so each round starts with the user free to
        // try. The count of wrong PINs survives the pause.
        now += 1h;
        throttle.RecordWrongPin("usr-a", now);
        EXPECT_EQ(throttle.LockoutLeft("usr-a", now), expected) << i;
        EXPECT_EQ(throttle.LockoutLeft("usr-a", now + expected), 0s) << i;
        expected = std::min<std::chrono::seconds>(expected * 2, 900s);
    }
    // A clock turned back never makes the wait longer than the lockout itself.
    EXPECT_EQ(throttle.LockoutLeft("usr-a", now - 24h), 900s);

    // The record carries everything: a throttle read back from it goes on the same way.
    const TPinThrottle reread(throttle.Record());
    // The last lockout was 900 seconds, so 890 are left after 10.
    EXPECT_EQ(reread.LockoutLeft("usr-a", now + 10s), 890s);

    // A right PIN clears both the running lockout and the count behind it.
    throttle.RecordRightPin("usr-a");
    EXPECT_EQ(throttle.LockoutLeft("usr-a", now), 0s);
    for (int i = 0; i < 4; ++i) throttle.RecordWrongPin("usr-a", now);
    EXPECT_EQ(throttle.LockoutLeft("usr-a", now), 0s);  // counting starts again
    EXPECT_TRUE(throttle.Changed());
}

TEST(PinThrottle, ABrokenRecordCountsAsNoWrongPins) {
    const auto now = TPinThrottle::Clock::time_point{} + 1000h;
    // One entry is not an object at all, the other is one with a time that is no number. Both must
    // be read as if the user had no record.
    const TPinThrottle throttle(json::object{{"usr-a", "text"}, {"usr-b", json::object{{"lockedUntil", "soon"}}}});
    EXPECT_EQ(throttle.LockoutLeft("usr-a", now), 0s);
    EXPECT_EQ(throttle.LockoutLeft("usr-b", now), 0s);
    // Reading a record, even a broken one, does not count as a change.
    EXPECT_FALSE(throttle.Changed());
    TPinThrottle counting(throttle.Record());
    for (int i = 0; i < 5; ++i) counting.RecordWrongPin("usr-a", now);
    // The same 30 seconds as for a user who was never recorded.
    EXPECT_EQ(counting.LockoutLeft("usr-a", now), 30s);
}

// Every row of the gate's decision table, for a caller without a sign-in and
// for a member of each built-in role.
TEST_F(StaffAccessTest, GateDecisionTable) {
    json::object document = DefaultStaffAccess();
    // With this off the gate lets everything through and the table would prove nothing.
    document["enabled"] = true;
    json::array& users = document["users"].as_array();
    // Each of these members has the name of the role as id, so the same word opens the session
    // below.
    for (const char* role : {"manager", "cashier", "accountant", "viewer"}) users.emplace_back(User(role, role));
    ASSERT_TRUE(SaveStaffAccess(manager_, document));
    // The caller without a sign-in still sends the token parameter, only with nothing in it.
    std::map<std::string, std::string> tokens{{"none", ""}};
    {
        // Sessions are opened under the manager's lock, and the block gives it back before the
        // gate is asked.
        std::lock_guard guard(manager_.Lock);
        tokens["admin"] = manager_.Sessions.Open("usr-admin");
        for (const char* role : {"manager", "cashier", "accountant", "viewer"}) tokens[role] = manager_.Sessions.Open(role);
    }
    const std::vector<std::string> roles = {"none", "admin", "manager", "cashier", "accountant", "viewer"};

    // P passes, S sign-in needed (401), A action refused, E export refused, R read-only refused (403).
    const struct {
        const char* method;
        const char* path;
        // The letters follow the order of roles, so a change there has to be made in every row.
        // For example, SPPEPE lets the admin, manager and accountant download a backup, asks a
        // caller without a session to sign in, and refuses the cashier and the viewer the export.
        const char* outcomes;  // one letter per entry of `roles`
        // Given only where the action inside the body decides. A POST counts as a delete when the
        // top-level "action" says so, whatever its letter case, outer blanks or JSON escapes; an
        // "action" nested in another object or the word in another field does not count.
        const char* body = "";
    } rows[] = {
        {"GET", "/", "PPPPPP"},
        {"POST", "/index.html", "PPPPPP"},
        {"GET", "/api/state", "PPPPPP"},
        {"GET", "/api/orvane/info", "PPPPPP"},
        {"POST", "/api/orvane/error-report", "PPPPPP"},
        {"POST", "/api/orvane/rbac/save", "PPPPPP"},
        {"OPTIONS", "/api/state/put", "PPPPPP"},
        {"GET", "/api/music/search", "PPPPPP"},
        {"GET", "/api/orvane/customers", "PPPPPP"},
        {"GET", "/api/media/file/song.mp3", "PPPPPP"},
        {"GET", "/api/orvane/business-profile", "PPPPPP"},
        {"GET", "/api/state/events", "PPPPPP"},
        {"POST", "/api/state/put", "SPPPRR"},
        {"POST", "/api/media/pick-folder", "SPPPRR"},
        {"POST", "/api/media/upload", "SPPPRR"},
        {"DELETE", "/api/media/file/song.mp3", "SPAAAA"},
        {"delete", "/api/media/file/song.mp3", "SPAAAA"},
        {"POST", "/api/media/delete", "SPAAAA"},
        {"DELETE", "/api/orvane/customers", "SPAAAA"},
        {"POST", "/api/orvane/customers", "SPAAAA", R"({"action":"DELETE","id":"CUST-1"})"},
        {"POST", "/api/orvane/customers", "SPAAAA", R"({"action":" delete ","id":"CUST-1"})"},
        {"POST", "/api/orvane/customers", "SPAAAA", R"({"\u0061ction":"delete","id":"CUST-1"})"},
        {"POST", "/api/orvane/customers", "SPPPRR", R"({"name":"delete","id":"CUST-1"})"},
        {"POST", "/api/orvane/customers", "SPPPRR", R"({"x":{"action":"delete"},"name":"Ann"})"},
        {"POST", "/api/settings", "SPAAAA"},
        {"POST", "/api/preset", "SPAAAA"},
        {"POST", "/api/orvane/integrations", "SPAAAA"},
        {"POST", "/api/orvane/business-profile", "SPAAAA"},
        {"POST", "/api/orvane/backup/config", "SPAAAA"},
        {"POST", "/api/orvane/backup/restore", "SPAAAA"},
        {"POST", "/api/orvane/backup/run-now", "SPAAAA"},
        {"POST", "/api/orvane/backup/cloud/restore", "SPAAAA"},
        {"POST", "/api/orvane/backup/cloud/delete", "SPAAAA"},
        {"POST", "/api/orvane/restart-update", "SPAAAA"},
        {"POST", "/api/orvane/backup/cloud/status", "SPPPPP"},
        {"GET", "/api/orvane/backup/download", "SPPEPE"},
        {"GET", "/api/orvane/sync/export", "SPPEPE"},
        {"GET", "/api/orvane/backup/status", "SPPPPP"},
        {"GET", "/api/media/local/loc_1", "SPPPPP"},
        {"GET", "/api/media/local-art/loc_1", "SPPPPP"},
        {"POST", "/api/media/scan-folder", "SPPPPP"},
        {"POST", "/api/orvane/check-update", "SPPPPP"},
        {"GET", "/api/orvane/hardware/scan", "SPPPPP"},
        {"POST", "/api/orvane/hardware/scan", "SPPPPP"},
        {"POST", "/api/orvane/hardware/print", "SPPPRR"},
        {"GET", "/api/orvane/customer-paystack/verify", "SPPPPP"},
        {"GET", "/api/orvane/customer-paypal/verify", "SPPPRR"},
        {"POST", "/api/orvane/sync/import", "SPPPRR"},
        {"POST", "/api/orvane/open-url", "SPPPPP"},
        {"POST", "/api/orvane/notify", "SPPPPP"},
        {"PATCH", "/api/state/put", "SPPPPP"},
        {"GET", "/api/no-such-route", "PPPPPP"},
    };
    // Looked up with at(), so a letter that is missing here throws instead of passing unnoticed.
    const std::map<char, std::pair<int, std::string>> refusals = {
        {'S', {401, kSignInNeededJson}},
        {'A', {403, kActionRefusedJson}},
        {'E', {403, kExportRefusedJson}},
        {'R', {403, kReadOnlyRefusedJson}},
    };
    for (const auto& row : rows) {
        for (size_t i = 0; i < roles.size(); ++i) {
            const auto refusal = Gate(row.method, row.path, "_orv_tok=" + tokens[roles[i]], row.body);
            const char expected = row.outcomes[i];
            const std::string label = std::string(row.method) + " " + row.path + " as " + roles[i];
            if (expected == 'P') {
                // refusal->body is read only when the check fails, and then there is a refusal to
                // read.
                EXPECT_FALSE(refusal) << label << ": " << refusal->body;
                continue;
            }
            // Stops the test before the lines below would read a refusal that is not there.
            ASSERT_TRUE(refusal) << label;
            EXPECT_EQ(refusal->status, refusals.at(expected).first) << label;
            EXPECT_EQ(refusal->body, refusals.at(expected).second) << label;
        }
    }
}

TEST_F(StaffAccessTest, GateFindsTheTokenInTheQueryOrTheBodyAndOnlyForActiveMembers) {
    json::object document = DefaultStaffAccess();
    document["enabled"] = true;
    json::object suspended = User("usr-off", "admin");
    // The role is admin and a session is opened for this member further down, so only the
    // suspension can be the reason for refusing.
    suspended["active"] = false;
    document["users"].as_array().emplace_back(suspended);
    ASSERT_TRUE(SaveStaffAccess(manager_, document));
    std::string owner, off;
    {
        std::lock_guard guard(manager_.Lock);
        owner = manager_.Sessions.Open("usr-admin");
        off = manager_.Sessions.Open("usr-off");
    }
    const auto passes = [&](const std::string& query, const std::string& body) {
        // This route needs a sign-in and lets an admin through, so the result depends on whether a
        // valid token was found.
        return !Gate("POST", "/api/state/put", query, body);
    };
    // The parameter is found in any letter case and need not come first.
    EXPECT_TRUE(passes("x=1&_ORV_TOK=" + owner, ""));
    EXPECT_TRUE(passes("", R"({"_orvToken":")" + owner + R"("})"));
    // An empty token in the query does not hide the one in the body, and the blanks around the
    // latter are trimmed.
    EXPECT_TRUE(passes("_orv_tok=", R"({"a":1,"_orvToken":" )" + owner + R"( "})"));
    // The shape is right, but no session was ever opened with it.
    EXPECT_FALSE(passes("_orv_tok=ORVSESS-000000000000000000000000", ""));
    EXPECT_FALSE(passes("_orv_tok=" + off, ""));
    // The token counts only as a member of a JSON object, not as an element of an array.
    EXPECT_FALSE(passes("", R"(["_orvToken",")" + owner + R"("])"));
    EXPECT_FALSE(passes("", R"({"_orvToken":")" + owner + R"(")"));  // not JSON
    // Without a real equals sign there is no parameter of that name, only one long word.
    EXPECT_FALSE(passes("_orv_tok%3D" + owner, ""));                   // query read without decoding

    // A broken document reads as the default: staff access off.
    folder_.Write("app/data/orvane_rbac.json", "{\"enabled\":true,");
    // The gate goes by the file as it is now, not by the document saved earlier, so even a request
    // without a token passes.
    EXPECT_TRUE(passes("", ""));
}

TEST(RequestContext, TakesTheTokenOutOfTheBodyAndPrefersTheQuerys) {
    web::Request request;
    request.query = "_orv_tok=%20Q%20&x=1";
    request.body = R"({"volume":0.5,"_orvToken":" B ","eq":[1],"action":" Delete "})";
    const RequestContext context = ReadRequestContext(request, RouteRule{RouteRight::CreateOrEdit, true});
    // The query's token wins and is kept as written, with its %20 left undecoded.
    EXPECT_EQ(context.token, "%20Q%20");
    // The token is cut out of the body even though the query's was used, so the route's handler
    // never sees it. The other members keep their order and text.
    EXPECT_EQ(request.body, R"({"volume":0.5,"eq":[1],"action":" Delete "})");
    // The action is trimmed and lower-cased for the gate only; the body above still says " Delete
    // ".
    EXPECT_EQ(context.action, "delete");
    // The volume, eq and action members remain once the token is gone.
    EXPECT_EQ(context.body.size(), 3u);

    request.query.clear();
    // The key is written with an escaped underscore, while the plain spelling appears only as the
    // value of the note. A simple text search would therefore take out the wrong one.
    request.body = R"({"note":"_orvToken","\u005forvToken":"B2"})";
    const RequestContext escaped = ReadRequestContext(request, RouteRule{RouteRight::CreateOrEdit, false});
    EXPECT_EQ(escaped.token, "B2");
    EXPECT_EQ(request.body, R"({"note":"_orvToken"})");
    EXPECT_TRUE(escaped.body.empty());  // the route reads no JSON body
}

TEST(RouteTables, EveryRowDeclaresTheRightItNeeds) {
    // Copied into a list of its own, so the rows of the other services can be added and one loop
    // checks them together.
    std::vector<DeclaredRoute> rows = EngineRouteTables().Rows();
    for (const auto& row : TSharedMediaManager::Routes()) rows.push_back(row);
    for (const auto& row : TCollectionService::Routes()) rows.push_back(row);
    for (const auto& row : TSubsonicService::Routes()) rows.push_back(row);
    for (const auto& row : PlayerApiRoutes()) rows.push_back(row);
    // Only these are open to everyone, whatever their method: the start-up
    // calls of the interface, error reports and the sign-in endpoints.
    const std::set<std::string> open = {"/api/state", "/api/state/catalog-start", "/api/orvane/info", "/api/orvane/sync/ping",
                                        "/api/orvane/error-report", "/api/orvane/rbac/config",
                                        "/api/orvane/rbac/login", "/api/orvane/rbac/logout",
                                        "/api/orvane/rbac/save", "/api/orvane/rbac/audit"};
    for (const auto& row : rows) {
        const std::string label = std::string(row.method) + " " + std::string(row.path);
        EXPECT_NE(row.right, RouteRight::Undeclared) << label;
        // Compares both ways: an open row must be on the list, and a row whose path is on the list
        // must be open. A new open route therefore fails here until it is added on purpose.
        EXPECT_EQ(row.right == RouteRight::None, open.count(std::string(row.path)) == 1) << label;
        // Only a GET may be read without a sign-in.
        if (row.right == RouteRight::View) {
            // A route that changes something must ask for a stronger right than View, since View
            // rows on the gate's table pass for every signed-in role.
            EXPECT_EQ(row.method, "GET") << label;
        }
    }
}
