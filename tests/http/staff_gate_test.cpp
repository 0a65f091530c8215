// The staff gate over the real HTTP service: each route's declared right,
// the body's action member read once, and the sign-in token however the
// body spells it.
#include "lib/json/json_writer.h"
#include "media/media_manager.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/access/staff_access.h"
#include "workspace/access/staff_answers.h"

namespace json = boost::json;

namespace {

// Writes the access document and opens the sessions directly on the manager, so these tests need
// no PIN and no sign-in request.
class StaffGateTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        StartWorkspace("Orvane Music: Offline Player", nullptr,
                       std::make_unique<TSharedMediaManager>(AppPath("")));
        json::object document = DefaultStaffAccess();
        document["enabled"] = true;
        json::array& users = document["users"].as_array();
        for (const char* role : {"cashier", "viewer"})
            users.emplace_back(json::object{{"id", role}, {"name", role}, {"username", role}, {"roleId", role}});
        // A member whose own rights hold nothing but deleting.
        json::object onlyDelete{{"canDelete", true}};
        // The role is viewer, but useCustomPermissions makes the member's own actions count, so
        // this one may delete.
        users.emplace_back(json::object{{"id", "deleter"}, {"name", "deleter"}, {"username", "deleter"},
                                        {"roleId", "viewer"}, {"useCustomPermissions", true}, {"actions", onlyDelete}});
        ASSERT_TRUE(SaveStaffAccess(*manager_, document));
        std::lock_guard guard(manager_->Lock);
        for (const char* id : {"usr-admin", "cashier", "viewer", "deleter"}) tokens_[id] = manager_->Sessions.Open(id);
    }

    // Adds the token with & when the target already has a query, as in verify?orderId=ORDER-1,
    // else with ?. An empty who sends no token. A misspelled one sends an empty token, since
    // tokens_[who] then creates an empty string.
    HttpReply As(const std::string& who, const std::string& method, const std::string& target,
                 const std::string& body = {}) {
        std::string signedTarget = target;
        if (!who.empty()) signedTarget += (target.find('?') == std::string::npos ? "?_orv_tok=" : "&_orv_tok=") + tokens_[who];
        return HttpFetch(port_, method, signedTarget, body);
    }
    json::array Customers() { return ParseObject(Get("/api/orvane/customers").body)["customers"].as_array(); }

    std::map<std::string, std::string> tokens_;
};

}  // namespace

TEST_F(StaffGateTest, RoutesThatActNeedTheRightTheirRowDeclaresWhateverTheirMethod) {
    // The GET routes here are refused without a sign-in, unlike a plain read. Which 403 text comes
    // back depends on the route too: the viewer gets the read-only text on the PayPal check, but
    // on restart-update the same text as the cashier.
    const struct {
        const char* who;
        const char* method;
        const char* target;
        int status;
        const char* answer;
    } cases[] = {
        {"", "GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-1", 401, kSignInNeededJson},
        {"viewer", "GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-1", 403, kReadOnlyRefusedJson},
        {"", "GET", "/api/orvane/customer-paystack/verify?reference=REF-1", 401, kSignInNeededJson},
        {"", "GET", "/api/orvane/hardware/scan", 401, kSignInNeededJson},
        {"", "GET", "/api/media/local-art/loc_1", 401, kSignInNeededJson},
        {"", "GET", "/api/media/local/loc_1", 401, kSignInNeededJson},
        {"cashier", "POST", "/api/orvane/restart-update", 403, kActionRefusedJson},
        {"viewer", "POST", "/api/orvane/restart-update", 403, kActionRefusedJson},
        {"", "POST", "/api/orvane/restart-update", 401, kSignInNeededJson},
    };
    for (const auto& c : cases) {
        const HttpReply reply = As(c.who, c.method, c.target);
        EXPECT_EQ(reply.status, c.status) << c.who << " " << c.method << " " << c.target;
        EXPECT_EQ(reply.body, c.answer) << c.who << " " << c.method << " " << c.target;
    }
    // Past the gate with a sign-in: the cover route itself answers.
    EXPECT_EQ(As("viewer", "GET", "/api/media/local-art/loc_1").status, 404);
    EXPECT_EQ(Get("/api/orvane/customers").status, 200);  // a plain read needs no sign-in
}

TEST_F(StaffGateTest, ADeleteRightNeverSavesAndTheRouteReadsTheActionAsTheGateDid) {
    ASSERT_EQ(As("usr-admin", "POST", "/api/orvane/customers", R"({"name":"Ann","phone":"0700"})").status, 200);
    ASSERT_EQ(Customers().size(), 1u);
    const std::string id = Customers()[0].at("id").as_string().c_str();

    for (const char* action : {R"(" delete ")", R"("DELETE")", R"("\u0064elete")"}) {
        const std::string body = std::string(R"({"action":)") + action + R"(,"name":"Mallory","id":"CUST-NEW"})";
        const HttpReply reply = As("deleter", "POST", "/api/orvane/customers", body);
        // The status past the gate is left open; the check is that the gate did not refuse.
        EXPECT_NE(reply.status, 403) << body << " " << reply.body;
        for (const auto& customer : Customers()) EXPECT_NE(customer.at("name"), "Mallory") << body;
        EXPECT_EQ(As("cashier", "POST", "/api/orvane/customers", body).body, kActionRefusedJson) << body;
    }
    EXPECT_EQ(As("deleter", "POST", "/api/orvane/customers", R"({"action":"save","name":"Mallory"})").body,
              kReadOnlyRefusedJson);
    EXPECT_EQ(As("deleter", "POST", "/api/orvane/customers", R"({"action":" delete ","id":")" + id + R"("})").status,
              200);
    EXPECT_TRUE(Customers().empty());
}

TEST_F(StaffGateTest, TheBodyTokenIsFoundAndTakenOutHoweverTheBodySpellsIt) {
    const std::string cashier = tokens_["cashier"];
    // Pastes the members into the JSON as text, so escapes, blanks and repeated names reach the
    // server just as the case writes them.
    const auto put = [&](const std::string& tokenMembers, const std::string& target = "/api/state/put") {
        return HttpFetch(port_, "POST", target,
                         "{" + tokenMembers + R"(,"section":"lyrics","value":{"song":"words"}})");
    };
    const struct {
        std::string members;
        int status;
    } cases[] = {
        {R"("_orvToken":")" + cashier + R"(")", 200},
        {R"("\u005forvToken":")" + cashier + R"(")", 200},
        {R"( "_orvToken" :  "  )" + cashier + R"(  " )", 200},
        {R"("_orvToken":"ORVSESS-000000000000000000000000","_orvToken":")" + cashier + R"(")", 200},
        {R"("_orvToken":")" + cashier + R"(","\u005forvToken":"ORVSESS-000000000000000000000000")", 401},
        {R"("_orvToken":{"token":")" + cashier + R"("})", 401},
        {R"("x":{"_orvToken":")" + cashier + R"("})", 401},
    };
    for (const auto& c : cases) EXPECT_EQ(put(c.members).status, c.status) << c.members;
    // A viewer's token spelled with escapes still names the viewer, who may not save.
    EXPECT_EQ(put(R"("\u005f\u006frvToken":")" + tokens_["viewer"] + R"(")").body, kReadOnlyRefusedJson);

    // The query's token comes first; the body's is taken out all the same.
    EXPECT_EQ(put(R"("_orvToken":")" + tokens_["usr-admin"] + R"(")", "/api/settings?_orv_tok=" + cashier).body,
              kActionRefusedJson);
    // The query's token lets this through, though the body's token is a made-up one. The body's
    // member must still go, or it would be stored with the settings.
    EXPECT_EQ(HttpFetch(port_, "POST", "/api/settings?_orv_tok=" + tokens_["usr-admin"],
                        R"({"volume":0.25,"\u005forvToken":"ORVSESS-000000000000000000000000"})")
                  .status,
              200);
    const std::string state = Get("/api/state").body;
    EXPECT_EQ(state.find("ORVSESS"), std::string::npos);
    // Searched without the underscore, so it would also find the name stored with that character
    // escaped.
    EXPECT_EQ(state.find("orvToken"), std::string::npos);
    // Shows that the accepted puts were stored, so the two absence checks above did not run on an
    // empty state.
    EXPECT_NE(state.find("words"), std::string::npos);
}
