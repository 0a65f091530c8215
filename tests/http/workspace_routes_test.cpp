/*
 * Checks the workspace's own routes over HTTP: interface files, refusals, the gate, the info and
 * ping answers, and passing an address to the browser. Tests write their input files before
 * starting the workspace and then compare statuses, headers and bodies, often as exact text. For
 * the browser, a second fixture puts a recording script first on PATH, so that a test can see
 * which arguments the service really passed.
 */
#include "engine/service_parts_factory.h"
#include "lib/json/json_writer.h"
#include "tests/support/workspace_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

// Refuses everything, to show where the gate stands.
class ClosedGate final : public RequestGate {
public:
    // The returned value is the complete answer, status and body, that the client gets in place of
    // the route's own.
    std::optional<GateRefusal> Check(const RequestContext&) override {
        return GateRefusal{401, R"({"ok":false,"error":"Sign in first.","rbacRequired":true})"};
    }
};

}  // namespace

class WorkspaceRoutesTest : public WorkspaceServiceFixture {};

TEST_F(WorkspaceRoutesTest, ServesItsInterfaceFilesFromUiOrTheSharedFolder) {
    // The length is given because the data holds a zero byte. Without it the string would end
    // after 6 of the 8 bytes, and the test would miss a file cut off at the zero.
    WriteApp("ui/app-icon.png", std::string("\x89PNG\r\n\0\x01", 8));
    WriteApp("ui/orvane-mobile-first.css", "body{}");
    // This file exists only in the shared folder and the other two only under ui, so both places
    // are covered.
    folder_.Write("common/orvane-shell.js", "shell();");
    StartWorkspace();

    HttpReply reply = Get("/app-icon.png");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), "image/png");
    EXPECT_EQ(reply.body, std::string("\x89PNG\r\n\0\x01", 8));

    reply = Get("/orvane-mobile-first.css");
    EXPECT_EQ(reply.Header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(reply.body, "body{}");
    reply = Get("/orvane-shell.js");
    EXPECT_EQ(reply.Header("Content-Type"), "application/javascript; charset=utf-8");
    EXPECT_EQ(reply.body, "shell();");

    // The files are removed while the service runs, so the answers below also show that it does
    // not go on serving an earlier copy.
    std::filesystem::remove(AppPath("ui/app-icon.png"));
    std::filesystem::remove(AppPath("ui/orvane-mobile-first.css"));
    std::filesystem::remove(folder_.Path("common/orvane-shell.js"));
    reply = Get("/app-icon.png");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.Header("Content-Type"), "text/plain");
    EXPECT_EQ(reply.body, "");
    // Unlike the icon, a missing stylesheet answers 200 with a comment in its own syntax, which a
    // browser loads as an empty sheet. The script gets a comment as its body in the same way.
    reply = Get("/orvane-mobile-first.css");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "/* orvane-mobile-first.css not found */");
    EXPECT_EQ(Get("/orvane-shell.js").body, "/* orvane-shell not found */");
}

TEST_F(WorkspaceRoutesTest, TheShellIsSentAsItsCompressedCopyWhenTheBrowserAcceptsIt) {
    // The compressed copies sit beside their originals, one under ui and one in the shared folder,
    // and each file has a copy in one format only.
    WriteApp("ui/orvane-shell.js", "shell();");
    WriteApp("ui/orvane-shell.js.br", "brotli shell");
    folder_.Write("common/orvane-mobile-first.css", "body{}");
    folder_.Write("common/orvane-mobile-first.css.gz", "gzip sheet");
    StartWorkspace();

    HttpReply reply = Get("/orvane-shell.js", {"Accept-Encoding: gzip, deflate, br"});
    EXPECT_EQ(reply.Header("Content-Encoding"), "br");
    EXPECT_EQ(reply.Header("Vary"), "Accept-Encoding");
    // The type stays that of the script. The compression is told by Content-Encoding alone.
    EXPECT_EQ(reply.Header("Content-Type"), "application/javascript; charset=utf-8");
    EXPECT_EQ(reply.body, "brotli shell");
    reply = Get("/orvane-shell.js", {"Accept-Encoding: gzip"});  // no gzip copy: the file itself
    EXPECT_EQ(reply.Header("Content-Encoding"), "");
    // Vary is expected on the uncompressed answer too, so that a cache keeps the answers for
    // different Accept-Encoding values apart.
    EXPECT_EQ(reply.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(reply.body, "shell();");
    // br is accepted here but has no copy, so the gzip one must be chosen.
    reply = Get("/orvane-mobile-first.css", {"Accept-Encoding: gzip, br"});
    EXPECT_EQ(reply.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(reply.body, "gzip sheet");
}

TEST_F(WorkspaceRoutesTest, UnknownPathsAndWrongMethodsAnswer404AndOtherPathsPassOn) {
    StartWorkspace();
    // The first four use a wrong method on a route, the last two name no route at all. All get the
    // same 404, so a client cannot tell a wrong method from an unknown path.
    const struct {
        const char* method;
        const char* target;
    } cases[] = {{"POST", "/api/orvane/info"},     {"GET", "/api/orvane/notify"},
                 {"GET", "/api/orvane/integrations"}, {"DELETE", "/api/orvane/sync/ping"},
                 {"GET", "/api/orvane/"},          {"POST", "/api/orvane/no-such-thing"}};
    for (const auto& c : cases) {
        const HttpReply reply = HttpFetch(port_, c.method, c.target, "{}");
        EXPECT_EQ(reply.status, 404) << c.method << " " << c.target;
        EXPECT_EQ(reply.body, R"({"ok":false,"error":"Requested action is not available."})");
        EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(reply.Header("Cache-Control"), "no-cache");
    }
    EXPECT_EQ(Get("/api/state").status, 200);  // the player API is not the workspace's
}

TEST_F(WorkspaceRoutesTest, TheGateStandsBeforeEveryRouteButAfterTheInterfaceFiles) {
    StartWorkspace("Orvane Music: Offline Player", std::make_unique<ClosedGate>());
    // One path each from the workspace, the player API and the media files: the gate must cover
    // them all, not just the workspace's own.
    for (const char* target : {"/api/orvane/info", "/api/state", "/api/media/local/1"}) {
        const HttpReply reply = Get(target);
        EXPECT_EQ(reply.status, 401) << target;
        EXPECT_EQ(ParseObject(reply.body)["rbacRequired"], true);
    }
    // With the same closed gate, the script is still served, so a page can load it before anyone
    // has signed in.
    EXPECT_EQ(Get("/orvane-shell.js").status, 200);
}

TEST_F(WorkspaceRoutesTest, InfoListsEveryMemberInOrderWithTheDocuments) {
    WriteApp("data/orvane_business.json", R"({"name":"Duka La Muziki"})");
    WriteApp("data/orvane_notifications.json", R"([{"title":"Backup done"}])");
    WriteApp("data/orvane_sms_log.json", R"([{"to":"+254712345678"}])");
    WriteApp("data/orvane_tickets.json", R"([{"ticketRef":"T-1"}])");
    StartWorkspace();
    json::object info = Info();
    std::vector<std::string> keys;
    // Boost.JSON keeps members in the order they were parsed, so this list is the order of the
    // reply.
    for (const auto& member : info) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "appSlug", "appName", "version", "platform", "machineId",
                                              "lanPhoneURL", "productPageURL", "about", "update", "integrations",
                                              "businessProfile", "notifications", "hardware", "smsLogs", "tickets"}));
    EXPECT_EQ(info["ok"], true);
    EXPECT_EQ(info["platform"], "linux64");
    EXPECT_EQ(info["machineId"], json::value(manager_->MachineId));
    EXPECT_EQ(info["lanPhoneURL"], json::value("http://" + manager_->LanAddress + ":" + std::to_string(port_) + "/"));
    EXPECT_EQ(info["productPageURL"], json::value(TOrvaneManager::ApiBaseUrl() + "/apps/orvane-music"));
    EXPECT_EQ(info["about"].as_object().size(), 5u);
    // Comparing two objects ignores the order of their members, so this checks names and values
    // only. With no update staged, both version members hold the running one.
    EXPECT_EQ(info["update"], (json::object{{"status", "up_to_date"}, {"currentVersion", "1.2.0"},
                                            {"latestVersion", "1.2.0"}, {"releaseNotes", ""},
                                            {"readyToRestart", false}, {"problem", ""}}));
    EXPECT_EQ(info["businessProfile"].as_object()["name"], "Duka La Muziki");
    EXPECT_EQ(info["notifications"].as_array().size(), 1u);
    EXPECT_EQ(info["hardware"], (json::object{{"printers", json::array()}, {"modems", json::array()}}));
    EXPECT_EQ(info["smsLogs"].as_array()[0].as_object()["to"], "+254712345678");
    EXPECT_EQ(info["tickets"].as_array()[0].as_object()["ticketRef"], "T-1");
}

TEST_F(WorkspaceRoutesTest, InfoSurvivesBadDocumentsAndReportsAStagedUpdate) {
    // Three kinds of damage: an array cut short, valid JSON of the wrong type, and text that is no
    // JSON. Each must fall back to a default without spoiling the rest of the answer.
    WriteApp("data/orvane_tickets.json", "[{broken");
    WriteApp("data/orvane_business.json", "[]");
    WriteApp("data/orvane_integrations.json", "not json");
    StartWorkspace();
    {
        // The members are changed under the manager's lock, which is released at the end of the
        // block, before the request that reads them.
        std::lock_guard guard(manager_->Lock);
        manager_->HardwareJson = R"(["not","an","object"])";
        manager_->UpdateStatus = "ready_to_restart";
        manager_->PendingApplyScript = AppPath("updates/apply_update.sh");
        manager_->LatestVersion = "1.3.0";
    }
    json::object info = Info();
    EXPECT_EQ(info["tickets"], json::array());
    EXPECT_EQ(info["businessProfile"], json::object());
    EXPECT_EQ(info["integrations"].as_object()["paystackCurrency"], "KES");
    // A hardware value of the wrong type is left out altogether, whereas a bad document is
    // replaced by an empty or default one.
    EXPECT_FALSE(info.contains("hardware"));
    EXPECT_EQ(info["update"].as_object()["readyToRestart"], true);
    EXPECT_EQ(info["update"].as_object()["latestVersion"], "1.3.0");
}

TEST_F(WorkspaceRoutesTest, PingNamesThisEngineInValidJson) {
    // The quotes in the name have to be escaped in the reply, or it would not be valid JSON.
    StartWorkspace("Studio \"Main\" Player");
    const HttpReply reply = Get("/api/orvane/sync/ping");
    EXPECT_EQ(reply.status, 200);
    // Built as text and not as an object, so that the order of the members and the escaping are
    // compared as well.
    const std::string expected = R"({"ok":true,"appSlug":"orvane-music","appName":"Studio \"Main\" Player",)"
                                 R"("version":"1.2.0","machineId":")" +
                                 manager_->MachineId + R"(","port":)" + std::to_string(port_) +
                                 R"(,"lanPhoneURL":"http://)" + manager_->LanAddress + ":" + std::to_string(port_) +
                                 R"(/"})";
    EXPECT_EQ(reply.body, expected);
}

TEST_F(WorkspaceRoutesTest, TheEngineFactoryPlugsInTheWorkspace) {
    // Goes through the engine's factory instead of the fixture's StartWorkspace, to show that the
    // factory itself connects the workspace routes.
    StartService(CreateServiceParts(ProgramFolders::Portable(folder_.Path("app")), kManagerPort));
    const json::object ping = ParseObject(Get("/api/orvane/sync/ping").body);
    EXPECT_EQ(ping.at("appSlug"), "orvane-music");
    EXPECT_EQ(ping.at("appName"), "Orvane Music: Offline Player");
    // The test does not create this folder, so it must come from the start of the service.
    EXPECT_TRUE(std::filesystem::is_directory(AppPath("updates")));
}

// A recording "xdg-open" first on PATH.
class OpenUrlTest : public WorkspaceRoutesTest {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        // The script writes the number of arguments and the first one to a temporary file and then
        // renames it. Recorded waits for the final name, so it cannot read a half-written record.
        // The script also has to be made executable, or the search along PATH would not run it.
        folder_.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + folder_.Path("opened.tmp") +
                                          "\"\nmv \"" + folder_.Path("opened.tmp") + "\" \"" +
                                          folder_.Path("opened.txt") + "\"\n");
        ::chmod(folder_.Path("bin/xdg-open").c_str(), 0755);
        ::setenv("PATH", (folder_.Path("bin") + ":" + savedPath_).c_str(), 1);
        StartWorkspace();
    }
    void TearDown() override {
        WorkspaceRoutesTest::TearDown();
        ::setenv("PATH", savedPath_.c_str(), 1);
    }
    // JsonQuote escapes the address first, so quotes and line breaks reach the service as part of
    // the value and do not break the body.
    HttpReply Open(const std::string& url) { return Post("/api/orvane/open-url", JsonQuote(url).insert(0, "{\"url\":") + "}"); }
    // What the fake browser was given: the argument count and the first argument.
    std::string Recorded() {
        // The browser may still be starting when the reply arrives, so this waits up to 500 times
        // 10 ms, five seconds, and returns an empty string if nothing came. Removing the file
        // makes the next call wait for a new record.
        const std::string file = folder_.Path("opened.txt");
        for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(10ms);
        if (!std::filesystem::exists(file)) return "";
        std::string text = folder_.Read("opened.txt");
        std::filesystem::remove(file);
        return text;
    }
    std::string savedPath_;
};

TEST_F(OpenUrlTest, HandsAcceptableAddressesOverAsOneArgument) {
    const struct {
        const char* url;
        const char* handed;
    } cases[] = {
        {"  HTTPS://Example.com/Pay?x=1&y=2  ", "HTTPS://Example.com/Pay?x=1&y=2"},
        {"http://example.com/a path;rm -rf ~", "http://example.com/a path;rm -rf ~"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Open(c.url);
        EXPECT_EQ(reply.status, 200) << c.url;
        EXPECT_EQ(reply.body, R"({"ok":true,"opened":true})");
        // A count of 1 shows that the address was not split at its blanks or at the semicolon, as
        // a shell would have done. The blanks around the first address are trimmed, while its
        // capitals are kept.
        EXPECT_EQ(Recorded(), std::string("1\n") + c.handed + "\n");
    }
}

TEST_F(OpenUrlTest, RefusesOtherSchemesAndShellCharacters) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "http://x.test/it's", "https://x.test/$HOME",
                            "https://x.test/`id`", "https://x.test/\"q\"", "https://x.test/\nline", "https://x.test/\tx",
                            "", "ftp://x.test/"}) {
        const HttpReply reply = Open(url);
        EXPECT_EQ(reply.status, 422) << url;
        EXPECT_EQ(reply.body, R"({"ok":false,"opened":false,"error":"Invalid or unsupported browser URL."})");
    }
    // Covers an array in place of an object, a url that is a number, and text that is no JSON.
    for (const char* body : {"[\"https://x.test/\"]", "{\"url\":5}", "not json"}) {
        EXPECT_EQ(Post("/api/orvane/open-url", body).status, 422) << body;
    }
    // A browser started by mistake would write its record a little later, so the test gives it a
    // moment before checking that there is none.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("opened.txt")));
}

TEST_F(OpenUrlTest, AMissingBrowserIsReportedNotClaimedAsOpened) {
    ::setenv("PATH", folder_.Path("nothing-here").c_str(), 1);
    // PATH now leads to a folder without xdg-open. The failed start must come back as an error, so
    // the route may not answer before it knows whether the program could be run.
    const HttpReply reply = Open("https://example.com/");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(ParseObject(reply.body)["opened"], false);
}
