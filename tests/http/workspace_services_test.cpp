/*
 * Runs the workspace's HTTP routes end to end and checks both the JSON replies and the files they
 * leave in the app's data folder. The fixtures build on one another: the common one starts the
 * service and offers JSON helpers, one adds a recording notify-send on PATH, and one points
 * ORVANE_API_BASE at a local web server. Both environment changes are made before the service
 * starts and undone after its teardown. A typical test posts, compares the reply, then reads the
 * stored document or the recorded traffic to confirm the side effect.
 */
#include "engine/service_parts_factory.h"
#include "lib/json/json_writer.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/core/build_settings.h"
#include "workspace/tickets/support_tickets.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

using namespace std::chrono_literals;

namespace json = boost::json;

namespace {

// Expected text, not a setting: it must match what the engine reports as --app-name, as the
// default notification title and in ticket subjects.
constexpr char kAppName[] = "Orvane Music: Offline Player";

// Derived fixtures prepare the environment first and call this SetUp last, because it starts the
// service.
class WorkspaceServicesTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override { StartWorkspace(); }

    // A wrong status is reported with the target and reply but does not stop the test, so the
    // comparisons that follow still run on whatever was parsed.
    json::object PostJson(const std::string& target, const json::object& body, int expectedStatus = 200) {
        const HttpReply reply = Post(target, JsonText(body));
        EXPECT_EQ(reply.status, expectedStatus) << target << " " << reply.body;
        return ParseObject(reply.body);
    }
    // Content that does not parse, or is not an array, comes back as an empty array. A test
    // therefore fails on its size check instead of throwing here.
    json::array Document(const std::string& name) {
        auto parsed = ParseJson(folder_.Read("app/data/" + name));
        return parsed && parsed->is_array() ? parsed->as_array() : json::array();
    }
};

// A recording "notify-send" first on PATH: each run appends its arguments,
// one per line, then a line "." to a file; a title "fail" makes it fail.
class NotificationsTest : public WorkspaceServicesTest {
protected:
    // The script has to be in place and first on PATH before the service starts, so the base SetUp
    // comes last.
    void SetUp() override {
        const char* path = std::getenv("PATH");
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        savedPath_ = path ? path : "";
        const std::string record = folder_.Path("shown.txt");
        // The title is $3 because the engine passes --app-name=... and -- before it. Arguments are
        // recorded before the exit code is chosen, so a failing run leaves its record too. printf
        // '%s\n' writes an argument such as -n literally, where echo might take it as an option.
        folder_.Write("bin/notify-send", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record +
                                             "'; done\necho . >> '" + record +
                                             "'\n[ \"$3\" = fail ] && exit 3\nexit 0\n");
        ::chmod(folder_.Path("bin/notify-send").c_str(), 0755);
        ::setenv("PATH", (folder_.Path("bin") + ":" + savedPath_).c_str(), 1);
        WorkspaceServicesTest::SetUp();
    }
    // PATH belongs to the whole process, so it is put back for the tests that follow, after the
    // base teardown has run with the recording folder still on it.
    void TearDown() override {
        WorkspaceServicesTest::TearDown();
        ::setenv("PATH", savedPath_.c_str(), 1);
    }
    // The script creates the file on its first run, so a missing file means that nothing was shown
    // and reads as an empty string. Runs accumulate until a test removes the file.
    std::string Shown() {
        const std::string file = folder_.Path("shown.txt");
        return std::filesystem::exists(file) ? folder_.Read("shown.txt") : "";
    }
    // Writes the settings file directly, while the service is running; the tests rely on the next
    // notify request following it.
    void SetDesktopNotifications(bool on) {
        WriteApp("data/orvane_integrations.json", on ? R"({"notificationsEnabled":true})" : R"({"notificationsEnabled":false})");
    }
    std::string savedPath_;
};

// Compared with the raw reply text, so member order and spacing count here, unlike in a comparison
// of parsed objects.
constexpr char kDelivered[] = R"({"ok":true,"osDelivered":true,"message":"Notification logged and dispatched to OS notification center."})";
constexpr char kOnlyLogged[] = R"({"ok":true,"osDelivered":false,"message":"Notification logged in app alert center."})";

// The product web service played by a fake on loopback.
class TicketsTest : public WorkspaceServicesTest {
protected:
    // The address is set before the service starts, so no request of the engine can go elsewhere.
    void SetUp() override {
        PointServiceAt(service_.Url(""));
        WorkspaceServicesTest::SetUp();
    }
    // Without this, later tests in the same process would inherit the address of a server that is
    // gone.
    void TearDown() override {
        WorkspaceServicesTest::TearDown();
        ::unsetenv("ORVANE_API_BASE");
    }
    // Tests also call this while the engine runs, to make the service unreachable and reachable
    // again; they rely on the next request using the new address.
    static void PointServiceAt(const std::string& base) { ::setenv("ORVANE_API_BASE", base.c_str(), 1); }
    // Replaces the earlier answer for the ticket path and holds for the requests that follow. A
    // refusal is usually given as status 200 with "ok":false in the body, so the status rarely
    // needs changing.
    void ServiceAnswers(const std::string& body, int status = 200) {
        service_.Answer(kTicketPath, FakeAnswer{FakeAnswer::Kind::Fixed, status, "application/json", body});
    }
    // Gives an empty object when no ticket has arrived, so a later at() throws and fails the test
    // instead of reading back() of an empty vector.
    json::object LastTicketSent() {
        const auto bodies = service_.Bodies(kTicketPath);
        return bodies.empty() ? json::object() : ParseObject(bodies.back());
    }
    static constexpr char kTicketPath[] = "/api/suite/support-ticket";
    static constexpr char kReportPath[] = "/api/suite/error-report";
    // As a member it is already listening when SetUp asks for its URL, and it outlives TearDown.
    FakeWebServer service_;
};

// The blanks around the name are deliberate: the service must receive "Amina". There is no phone,
// so the email alone has to satisfy the rule about a way to reply.
const json::object kTicket{{"name", " Amina "}, {"email", "amina@example.com"}, {"message", "The printer stops."}};

// Lists keys in insertion order. Comparing two json::object values ignores order, so tests use
// this where the order of members matters.
std::vector<std::string> Keys(const json::object& object) {
    std::vector<std::string> keys;
    for (const auto& member : object) keys.emplace_back(member.key());
    return keys;
}

}  // namespace

// Follows four logged notifications through the setting, the force flag and a failing display. A
// missing body gets a default text, while a blank one suppresses both the entry and the display.
TEST_F(NotificationsTest, ShownWhenOnOrForcedWithTitleAndBodyAsTextArguments) {
    EXPECT_EQ(Post("/api/orvane/notify", "{}").body, kDelivered);
    // The -- before the title ends option parsing, which is what lets a title or body starting
    // with a dash arrive as plain text.
    EXPECT_EQ(Shown(), std::string("--app-name=") + kAppName + "\n--\n" + kAppName +
                           "\nDesktop & mobile notification channel active.\n.\n");
    json::array log = Document("orvane_notifications.json");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Keys(log[0].as_object()), (std::vector<std::string>{"createdAt", "title", "body", "kind"}));
    EXPECT_EQ(log[0].at("title"), kAppName);
    EXPECT_EQ(log[0].at("kind"), "info");

    // With the setting off, a request without force is logged but not shown; the same text with
    // force gets through.
    SetDesktopNotifications(false);
    // Clears the earlier run, so that an empty result below proves that this request showed
    // nothing.
    std::filesystem::remove(folder_.Path("shown.txt"));
    EXPECT_EQ(Post("/api/orvane/notify", R"({"title":"-u critical","body":"--help","kind":"backup"})").body, kOnlyLogged);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(Post("/api/orvane/notify", R"({"title":" -u critical ","body":"--help","force":true})").body, kDelivered);
    // The title has lost its outer blanks, and both dashed texts stand after the --.
    EXPECT_EQ(Shown(), std::string("--app-name=") + kAppName + "\n--\n-u critical\n--help\n.\n");
    // A display that fails only makes the answer false; the entry stays.
    EXPECT_EQ(Post("/api/orvane/notify", R"({"title":"fail","body":"x","force":true})").body, kOnlyLogged);

    // The newest entry comes first: 0 is "fail", 1 the forced one, 2 the one logged while the
    // setting was off, 3 the default one. Index 2 is therefore the entry with kind "backup".
    log = Document("orvane_notifications.json");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].at("title"), "fail");
    EXPECT_EQ(log[2].at("title"), "-u critical");
    EXPECT_EQ(log[2].at("kind"), "backup");

    // A blank body logs and shows nothing.
    std::filesystem::remove(folder_.Path("shown.txt"));
    EXPECT_EQ(Post("/api/orvane/notify", R"({"body":"   ","force":true})").body, kOnlyLogged);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(Document("orvane_notifications.json").size(), 4u);
}

// Covers the upper bound of the log and its recovery when the stored document has the wrong shape.
TEST_F(NotificationsTest, TheLogKeepsThe25NewestAndStartsAfreshFromABrokenFile) {
    SetDesktopNotifications(false);
    // Valid JSON but an object, so it is the type check that must treat it as an empty log, not
    // the parser.
    WriteApp("data/orvane_notifications.json", R"({"not":"an array"})");
    for (int i = 1; i <= 26; ++i)
        EXPECT_EQ(Post("/api/orvane/notify", R"({"body":"n)" + std::to_string(i) + "\"}").body, kOnlyLogged);
    // After 26 posts with a limit of 25, n1 has dropped out: n26 is at the front and n2 at the
    // back.
    const json::array log = Document("orvane_notifications.json");
    ASSERT_EQ(log.size(), 25u);
    EXPECT_EQ(log.front().at("body"), "n26");
    EXPECT_EQ(log.back().at("body"), "n2");
    EXPECT_EQ(ParseObject(Get("/api/orvane/info").body)["notifications"].as_array().size(), 25u);
}

// Posts merge into the stored profile: members left out keep their value, and members sent replace
// it.
TEST_F(WorkspaceServicesTest, BusinessProfileStoresTextMembersAndKeepsTheOthers) {
    json::object answer = ParseObject(Get("/api/orvane/business-profile").body);
    EXPECT_EQ(answer, (json::object{{"ok", true}, {"profile", json::object()}}));
    PostJson("/api/orvane/business-profile", {{"footer", "Karibu"}, {"vat", "16%"}});
    // The footer is not sent and survives. The number 16 is not text, so vat becomes an empty
    // string instead of keeping "16%". The business name loses its outer blanks.
    answer = PostJson("/api/orvane/business-profile", {{"businessName", "  Duka  "}, {"vat", 16}});
    EXPECT_EQ(answer, (json::object{{"ok", true},
                                    {"profile", json::object{{"footer", "Karibu"}, {"vat", ""}, {"businessName", "Duka"}}},
                                    {"message", "Business details & Tax PIN saved."}}));
    EXPECT_EQ(ParseObject(Get("/api/orvane/info").body)["businessProfile"].at("businessName"), "Duka");
}

// Builds one customer list step by step; each size and index below depends on the saves and
// deletes before it.
TEST_F(WorkspaceServicesTest, CustomersAreReplacedByIdOrByNameAndPhoneAndDeletedByQueryOrAction) {
    json::object answer = PostJson("/api/orvane/customers", {{"name", "  "}, {"phone", "0712"}}, 422);
    EXPECT_EQ(answer, (json::object{{"ok", false}, {"error", "Enter customer name."}}));
    // A rejected customer must not even create the file.
    EXPECT_FALSE(std::filesystem::exists(AppPath("data/orvane_customers.json")));

    // The PIN and the tag come back in capitals, the tag also without blanks, and the unknown
    // member x is dropped, as the key list below shows.
    answer = PostJson("/api/orvane/customers",
                      {{"name", "Amina"}, {"phone", "0712"}, {"kraPin", "a012b"}, {"nfcTag", " 04a1b2 "}, {"x", "y"}});
    EXPECT_EQ(Keys(answer), (std::vector<std::string>{"ok", "customer", "customers", "message"}));
    EXPECT_EQ(answer["message"], "Customer saved for instant recall!");
    const json::object first = answer["customer"].as_object();
    EXPECT_EQ(Keys(first), (std::vector<std::string>{"id", "name", "phone", "email", "kraPin", "address", "nfcTag",
                                                     "notes", "updatedAt"}));
    // The time-dependent id can only be checked by its form: CUST- and 17 digits.
    EXPECT_TRUE(std::regex_match(std::string(first.at("id").as_string()), std::regex("CUST-[0-9]{17}")));
    EXPECT_EQ(first.at("kraPin"), "A012B");
    EXPECT_EQ(first.at("nfcTag"), "04A1B2");

    // The same name in other letters with the same phone replaces; another phone does not.
    answer = PostJson("/api/orvane/customers", {{"name", "AMINA"}, {"phone", "0712"}});
    json::array list = answer["customers"].as_array();
    ASSERT_EQ(list.size(), 1u);
    // The request carried no id, so the replacing record gets a new one although it takes the old
    // one's place.
    EXPECT_NE(list[0].at("id"), first.at("id"));
    // Copied into a string of its own, because answer and list are assigned again below.
    const std::string aminaId = list[0].at("id").as_string().c_str();
    PostJson("/api/orvane/customers", {{"name", "Amina"}, {"phone", "0799"}});
    // Saving under an existing id moves that record to the front.
    list = PostJson("/api/orvane/customers", {{"id", aminaId}, {"name", "Amina K"}, {"phone", "0712"}})["customers"]
               .as_array();
    // Still two: Amina K replaced her own record, and the customer with phone 0799 stays behind
    // her.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("id"), json::value(aminaId));
    EXPECT_EQ(list[0].at("name"), "Amina K");

    // Customers saved one after another without ids never share one.
    for (int i = 0; i < 5; ++i) PostJson("/api/orvane/customers", {{"name", "Walk-in " + std::to_string(i)}});
    // Two earlier customers and five walk-ins make seven. This snapshot is kept for the comparison
    // at the end: walk-ins at 0 to 4, Amina K at 5, the 0799 record at 6.
    list = ParseObject(Get("/api/orvane/customers").body)["customers"].as_array();
    ASSERT_EQ(list.size(), 7u);

    // DELETE takes the id from the query only; POST with action delete from the body.
    HttpReply reply = HttpFetch(port_, "DELETE", "/api/orvane/customers", JsonText(json::object{{"id", aminaId}}));
    // Still seven: an id in the body of a DELETE is ignored.
    EXPECT_EQ(ParseObject(reply.body)["customers"].as_array().size(), 7u);
    // The parameter is written ID on purpose: its name must match whatever the case.
    reply = HttpFetch(port_, "DELETE", "/api/orvane/customers?ID=" + aminaId);
    EXPECT_EQ(ParseObject(reply.body)["customers"].as_array().size(), 6u);
    // Taken from the snapshot, where the last entry is the 0799 record; Amina K has already been
    // deleted from the service.
    const json::value last = list.back().at("id");
    answer = PostJson("/api/orvane/customers", {{"action", "Delete"}, {"id", last}});
    // What is left: the five walk-ins, newest first.
    EXPECT_EQ(answer, (json::object{{"ok", true}, {"customers", json::array(list.begin(), list.begin() + 5)}}));
}

// The reference given by the service replaces any local one, and the stored entry is the sent body
// plus three members.
TEST_F(TicketsTest, ADeliveredTicketCarriesTheServiceReferenceAndIsStoredSynced) {
    ServiceAnswers(R"({"ok":true,"ticket_ref":"TK-9001"})");
    json::object answer = PostJson("/api/orvane/support-ticket", kTicket);
    EXPECT_EQ(answer, (json::object{{"ok", true}, {"synced", true}, {"ticketRef", "TK-9001"}}));
    const json::object sent = LastTicketSent();
    EXPECT_EQ(Keys(sent), (std::vector<std::string>{"app_slug", "app_name", "app_version", "os", "machine_id", "name",
                                                    "email", "phone", "subject", "message"}));
    EXPECT_EQ(sent.at("name"), "Amina");
    EXPECT_EQ(sent.at("subject"), json::value(std::string(kAppName) + " In-App Support Request"));
    EXPECT_EQ(sent.at("machine_id"), json::value(manager_->MachineId));
    const json::array stored = Document("orvane_tickets.json");
    ASSERT_EQ(stored.size(), 1u);
    // Builds the expected entry from what really went out. createdAt depends on the clock, so it
    // is taken from the stored entry here and its form is checked separately below.
    json::object expected = sent;
    expected["ticketRef"] = "TK-9001";
    expected["synced"] = true;
    expected["createdAt"] = stored[0].at("createdAt");
    EXPECT_EQ(stored[0], expected);
    EXPECT_TRUE(std::regex_match(std::string(stored[0].at("createdAt").as_string()),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")));
}

// The cases are a missing name, a blank message, and neither email nor phone.
TEST_F(TicketsTest, TicketsNeedANameAMessageAndAWayToReply) {
    for (const auto& [body, error] : std::vector<std::pair<json::object, std::string>>{
             {{{"email", "a@b.c"}, {"message", "Hi"}}, "Please enter your name and describe how we can help."},
             {{{"name", "A"}, {"phone", "0712"}, {"message", " "}}, "Please enter your name and describe how we can help."},
             {{{"name", "A"}, {"message", "Hi"}}, "Please include your email or WhatsApp phone so we can reply."},
         }) {
        // These refusals come with status 200 and "ok":false, unlike the 422 for a customer
        // without a name.
        EXPECT_EQ(PostJson("/api/orvane/support-ticket", body), (json::object{{"ok", false}, {"error", error}}));
    }
    EXPECT_EQ(PostJson("/api/orvane/support-ticket", {{"x", 1}}).at("ok"), false);
    // Validation comes before both delivery and storage, so a refused form leaves no trace in
    // either.
    EXPECT_EQ(service_.Hits(kTicketPath), 0);
    EXPECT_FALSE(std::filesystem::exists(AppPath("data/orvane_tickets.json")));
}

// Takes two tickets, one refused and one that could not be sent, through a failing cycle, a
// successful one and an idle one.
TEST_F(TicketsTest, RefusedOrUndeliveredTicketsStayWaitingUntilTheBackgroundCycleDeliversThem) {
    // The service is reached and says no, which the reply must report apart from a failed
    // connection.
    ServiceAnswers(R"({"ok":false,"error":"refused"})");
    json::object answer = PostJson("/api/orvane/support-ticket", kTicket);
    EXPECT_EQ(answer.at("synced"), false);
    EXPECT_EQ(answer.at("serviceRefused"), true);
    EXPECT_TRUE(std::regex_match(std::string(answer.at("ticketRef").as_string()), std::regex("TCK-LOCAL-[0-9]{6}")));

    PointServiceAt("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()));  // nobody listens
    answer = PostJson("/api/orvane/support-ticket", {{"name", "Ben"}, {"phone", "0712"}, {"message", "Second"}});
    EXPECT_EQ(answer.at("synced"), false);
    EXPECT_FALSE(answer.contains("serviceRefused"));  // not reached is no refusal

    // A cycle while the service still refuses changes nothing.
    PointServiceAt(service_.Url(""));
    manager_->RunBackgroundCycle();
    // One hit from the first post and two from the cycle; the second post went to a port without a
    // listener and was not counted.
    EXPECT_EQ(service_.Hits(kTicketPath), 3);  // both sent, both refused
    for (const auto& ticket : Document("orvane_tickets.json")) EXPECT_EQ(ticket.at("synced"), false);

    ServiceAnswers(R"({"ok":true,"ticket_ref":"TK-1"})");
    manager_->RunBackgroundCycle();
    const json::array stored = Document("orvane_tickets.json");
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& ticket : stored) EXPECT_EQ(ticket.at("synced"), true);
    const json::object resent = LastTicketSent();  // the whole entry goes again
    // Waiting tickets go out in list order, so the last body received belongs to the second entry.
    EXPECT_EQ(resent.at("ticketRef"), stored[1].at("ticketRef"));
    // The body was sent before the entry was marked, so it still says false while the stored copy
    // already says true.
    EXPECT_EQ(resent.at("synced"), false);
    EXPECT_EQ(resent.at("createdAt"), stored[1].at("createdAt"));
    // Counted just before the third cycle, so that a ticket sent again after delivery would show
    // as a higher number.
    const int hits = service_.Hits(kTicketPath);
    manager_->RunBackgroundCycle();
    EXPECT_EQ(service_.Hits(kTicketPath), hits);  // nothing is left to send
}

// Calls the marking step directly, with a stored list that differs from the one that was sent.
TEST(TicketSync, MarksOnlyTheEntriesThatWereDelivered) {
    const json::object sent{{"message", "A"}, {"ticketRef", "TCK-LOCAL-101500"}, {"synced", false},
                            {"createdAt", "2026-12-14 10:15"}};
    // Both variants share the reference of the sent ticket, so the reference alone cannot identify
    // an entry: one differs in its date, the other in its message.
    json::object sameRefNextDay = sent, addedDuringSync = sent;
    sameRefNextDay["createdAt"] = "2026-12-15 10:15";
    addedDuringSync["message"] = "B";
    // Two near matches come first and two identical entries last, so a loose comparison would mark
    // index 0 or 1, and marking each match would also mark index 3.
    json::array stored{addedDuringSync, sameRefNextDay, sent, sent};
    MarkDeliveredTickets(stored, {sent});
    EXPECT_EQ(stored[0].at("synced"), false);
    EXPECT_EQ(stored[1].at("synced"), false);
    EXPECT_EQ(stored[2].at("synced"), true);
    EXPECT_EQ(stored[3].at("synced"), false);  // one delivery marks one entry
}

// Provider requests reuse ticket delivery and storage, with sender, subject and message filled in
// from the form.
TEST_F(TicketsTest, ProviderRequestsAreTicketsAndErrorReportsAreOnlySent) {
    ServiceAnswers(R"({"ok":true})");
    EXPECT_EQ(PostJson("/api/orvane/provider-request", {{"channel", "Email"}}, 422),
              (json::object{{"ok", false}, {"error", "Enter the provider name you would like us to add."}}));
    // No channel is given, so it becomes SMS. The contact 0712 goes out as the phone, and the
    // email falls back to the publisher's address.
    json::object answer = PostJson("/api/orvane/provider-request",
                                   {{"providerName", " Hormuud "}, {"country", "Somalia"}, {"contact", "0712"}});
    EXPECT_EQ(answer.at("synced"), true);
    json::object sent = LastTicketSent();
    EXPECT_EQ(sent.at("name"), json::value(std::string(kAppName) + " User"));
    EXPECT_EQ(sent.at("phone"), "0712");
    EXPECT_EQ(sent.at("email"), json::value(Publisher().providerRequestEmail));
    EXPECT_EQ(sent.at("subject"), "[PROVIDER REQUEST] SMS: Hormuud (Somalia)");
    // Empty notes leave the label as the end of the text, without a trailing blank.
    EXPECT_EQ(sent.at("message"), "Channel: SMS | Provider: Hormuud | Region: Somalia | Contact: 0712 | Notes:");
    // A contact in the form of an email address goes into the email member instead. Without a
    // country the subject has no brackets.
    PostJson("/api/orvane/provider-request", {{"providerName", "Zeta"}, {"contact", "ops@shop.test"}});
    EXPECT_EQ(LastTicketSent().at("email"), "ops@shop.test");
    EXPECT_EQ(LastTicketSent().at("subject"), "[PROVIDER REQUEST] SMS: Zeta");

    // The answer has no ok member, yet the report counts as sent; the ticket route is given an
    // explicit "ok":true.
    service_.Answer(kReportPath, FakeAnswer{FakeAnswer::Kind::Fixed, 200, "application/json", "{}"});
    // An empty report is accepted: section and error message get the defaults checked below.
    answer = PostJson("/api/orvane/error-report", {});
    const std::string& support = Publisher().email;
    EXPECT_EQ(answer, (json::object{{"ok", true}, {"sent", true}, {"message", "Our team at " + support + " has been notified."}}));
    const json::object report = ParseObject(service_.Bodies(kReportPath).back());
    EXPECT_EQ(Keys(report), (std::vector<std::string>{"app_slug", "app_name", "app_version", "os", "machine_id", "section",
                                                      "error_message", "error_stack", "url", "user_agent"}));
    EXPECT_EQ(report.at("section"), "workspace");
    EXPECT_EQ(report.at("error_message"), "Unexpected display issue");
    PointServiceAt("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()));
    EXPECT_EQ(PostJson("/api/orvane/error-report", {{"section", "player"}}).at("message"),
              json::value("Error saved locally; will notify " + support + " when back online."));
    // The two are the accepted provider requests; the rejected one and both error reports added
    // nothing.
    EXPECT_EQ(Document("orvane_tickets.json").size(), 2u);  // reports are not kept
}

// The engine as the program builds it: the staff gate guards the player API,
// and the first background cycle, soon after start, sends waiting tickets.
TEST_F(TicketsTest, TheEngineGuardsItsRoutesAndResendsWaitingTicketsSoonAfterStart) {
    // The answer and the files below are set before the engine starts, since its first cycle may
    // run at any moment after that.
    service_.Answer(kTicketPath, FakeAnswer{FakeAnswer::Kind::Fixed, 200, "application/json", R"({"ok":true})"});
    WriteApp("data/orvane_tickets.json", R"([{"name":"Amina","message":"Hi","ticketRef":"TCK-LOCAL-101500",)"
                                         R"("synced":false,"createdAt":"2026-12-14 10:15"}])");
    WriteApp("data/orvane_rbac.json", R"({"enabled":true})");
    StartService(CreateServiceParts(ProgramFolders::Portable(AppPath("")), kManagerPort));
    // With the staff gate enabled, a request without a sign-in must be turned away.
    EXPECT_EQ(Post("/api/settings", R"({"volume":0.5})").status, 401);
    // Reads the file afresh on each call. The size is checked first, so stored[0] is not touched
    // in an empty array.
    const auto synced = [&] {
        const json::array stored = Document("orvane_tickets.json");
        return stored.size() == 1 && stored[0].at("synced") == true;
    };
    // Waits at most about 200 × 50 ms = 10 s and stops as soon as the ticket is marked; a timeout
    // shows as a failure in the next check.
    for (int i = 0; i < 200 && !synced(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(synced());
    EXPECT_EQ(LastTicketSent().at("ticketRef"), "TCK-LOCAL-101500");
}
