/*
 * Runs the real outgoing HTTP calls against web servers on loopback and compares what the caller
 * gets back with what the server recorded. The shared fixture pairs one such server with a program
 * folder, whose updates subfolder is handed to the calls so that a test can also check what they
 * leave there. The server answers on its own thread while the test reads the record from another,
 * so a lock guards the recorded requests and the redirect target. Tests look at the record after a
 * call has returned, when its request is already stored. The tests at the end cover line-end
 * conversion and hidden child processes and need no server.
 */
#include "lib/http/http_server.h"
#include "lib/json/json_reader.h"
#include "platform/hidden_process.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/program_folder.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/net/curl_http.h"
#include "workspace/net/product_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <mutex>
#include <thread>

namespace {

// A web server on loopback that answers by path and remembers every request.
class FakeWebService {
public:
    // The handler captures this before lock_ and requests_ are constructed. That works because
    // requests are served from the thread started in the constructor body, when all members exist.
    FakeWebService() : server_([this](const web::Request& request, web::Response& response) {
          Answer(request, response);
      }) {
        port_ = FreeLoopbackPort();
        // Listening starts on the constructing thread, so a test can connect as soon as the
        // constructor returns, even if the new thread has not reached Serve yet.
        EXPECT_TRUE(server_.Listen(port_).ok);
        thread_ = std::thread([this] { server_.Serve(); });
    }
    // Stop has to come before join, because the thread ends when Serve returns. Joining here also
    // keeps the handler from running while the members are destroyed, and a std::thread destroyed
    // while still joinable would terminate the program.
    ~FakeWebService() {
        server_.Stop();
        thread_.join();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy made under the lock, so the caller can inspect it while the server goes on
    // recording. Before the first request it returns a default one, not an error.
    web::Request Last() {
        std::lock_guard guard(lock_);
        return requests_.empty() ? web::Request{} : requests_.back();
    }
    size_t Count() {
        std::lock_guard guard(lock_);
        return requests_.size();
    }
    // The last request for the path, if one came.
    std::optional<web::Request> Find(const std::string& path) {
        std::lock_guard guard(lock_);
        // Searches from the newest request back, so a path that several rounds of one test call
        // yields the request of the latest round.
        for (auto request = requests_.rbegin(); request != requests_.rend(); ++request)
            if (request->path == path) return *request;
        return std::nullopt;
    }
    // Where "/go-<status>" redirects to.
    void SetRedirectTarget(std::string url) {
        std::lock_guard guard(lock_);
        redirectTarget_ = std::move(url);
    }

private:
    void Answer(const web::Request& request, web::Response& response) {
        {
            // The lock ends with this block because the "/go-" branch below takes the same mutex
            // again, and std::mutex cannot be locked twice by one thread. Recording comes before
            // answering, so a client that has its reply can rely on Last, Count and Find to
            // include its request.
            std::lock_guard guard(lock_);
            requests_.push_back(request);
        }
        response.SetHeader("Content-Type", "application/json");
        if (request.path == "/fail") {
            response.status = 500;
            response.body = R"({"ok":false,"error":"boom"})";
        } else if (request.path == "/marker") {
            // Body text that looks like a status marker. The caller must hand it back unchanged
            // and not read 999 as the status.
            response.body = "text with __ORV_HTTP__:999 inside";
        } else if (request.path == "/empty") {
            response.status = 204;
        } else if (request.path == "/missing") {
            response.status = 404;
            response.body = "gone";
        } else if (request.path.rfind("/go-", 0) == 0) {
            std::lock_guard guard(lock_);
            // Skips the four characters of "/go-", so "/go-307" answers with status 307.
            response.status = std::stoi(request.path.substr(4));
            response.SetHeader("Location", redirectTarget_);
        } else if (request.path == "/loop") {
            response.status = 302;
            response.SetHeader("Location", "/loop");
        } else if (request.path == "/moved") {
            response.status = 302;
            response.SetHeader("Location", Url("/file"));
        } else if (request.path == "/file") {
            response.SetHeader("Content-Type", "application/octet-stream");
            // The explicit length of 14 keeps the closing zero byte: two control bytes, eleven
            // characters of text, then the zero. Built from the literal alone, the string would
            // end before it.
            response.body = std::string("\x01\x02 file bytes\0", 14);
        } else {
            response.body = R"({"ok":true,"echo":true})";
        }
    }

    web::Server server_;
    // Written before the thread starts and not changed afterwards, so Url can read it from the
    // test and from the "/moved" answer without the lock.
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<web::Request> requests_;
    std::string redirectTarget_;
};

// GoogleTest builds a new fixture object for each test, so each one starts with its own server and
// a request count of zero.
class OutboundHttpTest : public ::testing::Test {
protected:
    std::string BodyFolder() const { return folder_.Path("updates/"); }
    // is_empty throws for a folder that does not exist, so the folder has to be there before the
    // first check.
    void SetUp() override { std::filesystem::create_directories(BodyFolder()); }
    bool BodyFolderIsEmpty() const { return std::filesystem::is_empty(BodyFolder()); }

    ProgramFolder folder_;
    FakeWebService service_;
};

}  // namespace

TEST_F(OutboundHttpTest, PostSendsTheBodyWithCrLfLineEndsAndTheHeaders) {
    OutboundRequest request;
    // Given in lower case on purpose: the server must see "POST".
    request.method = "post";
    request.url = service_.Url("/api/suite/support-ticket");
    // The single line feed becomes CR LF and the last line gets an end of its own, so these 18
    // bytes arrive as 21.
    request.body = "{\"a\":1,\n\"b\":\"two\"}";
    request.contentType = "application/json";
    request.accept = "application/json";
    // Blank entries are tolerated: the call still succeeds and X-Trace arrives.
    request.extraHeaders = {"", "   ", "X-Trace: 42"};
    const OutboundReply reply = HttpRequest(request, BodyFolder());
    EXPECT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"ok":true,"echo":true})");

    const web::Request seen = service_.Last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, "{\"a\":1,\r\n\"b\":\"two\"}\r\n");
    EXPECT_EQ(seen.HeaderValue("Content-Type"), "application/json");
    EXPECT_EQ(seen.HeaderValue("Accept"), "application/json");
    EXPECT_EQ(seen.HeaderValue("User-Agent"), "OrvaneSuite/1.2.0 (linux64)");
    EXPECT_EQ(seen.HeaderValue("X-Trace"), "42");
    EXPECT_TRUE(BodyFolderIsEmpty());
}

TEST_F(OutboundHttpTest, GetSendsNoBodyAndNoContentType) {
    OutboundRequest request;
    request.url = service_.Url("/api/suite/orvane-music/update-manifest?os=linux64");
    // Body and content type are set although the method keeps its default, which goes out as GET.
    // Both must be dropped, not sent along.
    request.body = "ignored";
    request.contentType = "application/json";
    const OutboundReply reply = HttpRequest(request, BodyFolder());
    EXPECT_TRUE(reply.ok);
    const web::Request seen = service_.Last();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.query, "os=linux64");
    EXPECT_EQ(seen.body, "");
    EXPECT_FALSE(seen.HasHeader("Content-Type"));
    EXPECT_EQ(seen.HeaderValue("Accept"), "*/*");  // curl's own, since none was asked for
}

TEST_F(OutboundHttpTest, TheStatusDoesNotDecideSuccess) {
    OutboundRequest request;
    request.url = service_.Url("/fail");
    OutboundReply reply = HttpRequest(request, BodyFolder());
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, R"({"ok":false,"error":"boom"})");
    // JsonRequest succeeds as well, because a JSON object came back. Neither the 500 nor the
    // "ok":false inside the body turns that into a failure.
    EXPECT_TRUE(JsonRequest("POST", service_.Url("/fail"), "{}", BodyFolder()).ok);

    request.url = service_.Url("/empty");
    reply = HttpRequest(request, BodyFolder());
    EXPECT_TRUE(reply.ok);  // a status arrived, even without a body
    EXPECT_EQ(reply.status, 204);
    // JsonRequest needs a JSON body, so the empty 204 that counts as success for HttpRequest is a
    // failure here.
    EXPECT_FALSE(JsonRequest("GET", service_.Url("/empty"), "", BodyFolder()).ok);

    request.url = service_.Url("/marker");
    reply = HttpRequest(request, BodyFolder());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "text with __ORV_HTTP__:999 inside");

    request.url = service_.Url("/moved");
    reply = HttpRequest(request, BodyFolder());
    EXPECT_EQ(reply.status, 200);  // redirects are followed
}

TEST_F(OutboundHttpTest, AnUnreachableServiceFailsWithCurlsMessageAndLeavesNoFile) {
    // Nothing in this test listens on the port, so the connection fails and no HTTP status
    // arrives. That is why status stays 0 and the body holds curl's message instead of a reply.
    const std::string closed = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/api";
    OutboundRequest request;
    request.method = "POST";
    request.url = closed;
    request.body = "{\"x\":1}";
    const OutboundReply reply = HttpRequest(request, BodyFolder());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.status, 0);
    EXPECT_NE(reply.body.find("curl"), std::string::npos) << reply.body;
    EXPECT_TRUE(BodyFolderIsEmpty());
    EXPECT_FALSE(JsonRequest("POST", closed, "{}", BodyFolder()).ok);
}

TEST_F(OutboundHttpTest, OnlyWebAddressesAreCalled) {
    // None of these is an http or https address. "-o/tmp/x" is text that curl would read as its
    // output option if it were passed as a bare argument.
    for (const char* url : {"file:///etc/passwd", "-o/tmp/x", "ftp://127.0.0.1/", ""}) {
        OutboundRequest request;
        request.url = url;
        const OutboundReply reply = HttpRequest(request, BodyFolder());
        EXPECT_FALSE(reply.ok) << url;
        EXPECT_FALSE(DownloadFile(url, folder_.Path("x.bin"))) << url;
    }
    EXPECT_EQ(service_.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("x.bin")));
}

TEST_F(OutboundHttpTest, DownloadsReplaceTheTargetOnlyWhenComplete) {
    const std::string target = folder_.Path("updates/new.bin");
    ASSERT_TRUE(DownloadFile(service_.Url("/moved"), target));
    EXPECT_EQ(folder_.Read("updates/new.bin"), std::string("\x01\x02 file bytes\0", 14));

    // The 404 comes with a body, "gone", which must not replace the file from the earlier
    // download.
    EXPECT_FALSE(DownloadFile(service_.Url("/missing"), target));
    EXPECT_EQ(folder_.Read("updates/new.bin"), std::string("\x01\x02 file bytes\0", 14));
    // Counts the folder's entries up to a default-constructed end iterator. One entry means just
    // the target, with no partial file from the failed download beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(BodyFolder()), {}), 1);
}

TEST_F(OutboundHttpTest, RedirectsCarryTheCallersHeadersAndCredentialsOnlyToTheFirstOrigin) {
    FakeWebService other;
    // 301, 302 and 303 turn the POST into a GET without a body, while 307 and 308 repeat method
    // and body. The last row stays on the first server, so there the caller's header and
    // credentials must survive the redirect.
    const struct {
        const char* status;
        bool toOther;
        const char* method;  // as the landing page sees it
        bool keepsBody;
    } cases[] = {
        {"301", true, "GET", false},  {"302", true, "GET", false}, {"303", true, "GET", false},
        {"307", true, "POST", true},  {"308", true, "POST", true}, {"302", false, "GET", false},
    };
    for (const auto& c : cases) {
        service_.SetRedirectTarget(c.toOther ? other.Url("/landing") : service_.Url("/landing"));
        OutboundRequest request;
        request.method = "POST";
        request.url = "http://user:secret@" + service_.Url("/go-" + std::string(c.status)).substr(7);
        request.body = "{\"amount\":5}";
        request.contentType = "application/json";
        request.extraHeaders = {"X-Api-Key: key-123"};
        const OutboundReply reply = HttpRequest(request, BodyFolder());
        EXPECT_TRUE(reply.ok) << c.status << " " << reply.body;
        EXPECT_EQ(reply.status, 200) << c.status;

        // Both branches are lvalues of one type, so the expression refers to the chosen server
        // itself. A copy would not compile, as the class holds a mutex and a thread.
        const auto landed = (c.toOther ? other : service_).Find("/landing");
        ASSERT_TRUE(landed.has_value()) << c.status;
        EXPECT_EQ(landed->method, c.method) << c.status;
        EXPECT_EQ(landed->body, c.keepsBody ? "{\"amount\":5}\r\n" : "") << c.status;
        EXPECT_EQ(landed->HasHeader("Content-Type"), c.keepsBody) << c.status;
        EXPECT_EQ(landed->HasHeader("X-Api-Key"), !c.toOther) << c.status;
        // The redirect target has no credentials in it, so an Authorization header on the landing
        // page shows that those of the first address were carried along.
        EXPECT_EQ(landed->HasHeader("Authorization"), !c.toOther) << c.status;
        EXPECT_EQ(landed->HeaderValue("User-Agent"), "OrvaneSuite/1.2.0 (linux64)");
    }
    EXPECT_TRUE(BodyFolderIsEmpty());
}

TEST_F(OutboundHttpTest, RedirectsEndAfterFiveHopsAndOnlyToWebAddresses) {
    OutboundRequest request;
    request.url = service_.Url("/loop");
    OutboundReply reply = HttpRequest(request, BodyFolder());
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(service_.Count(), 6u);  // the call and five redirects

    service_.SetRedirectTarget("file:///etc/passwd");
    request.url = service_.Url("/go-302");
    reply = HttpRequest(request, BodyFolder());
    EXPECT_FALSE(reply.ok);
    // The password file normally starts with the root entry, so "root:" in the body would mean
    // that the file had been read.
    EXPECT_EQ(reply.body.find("root:"), std::string::npos);
}

TEST_F(OutboundHttpTest, HeaderLinesThatCouldChangeTheRequestSendNothing) {
    // Covers lines with a line break or a zero byte, lines starting with "@", which curl's header
    // option takes as the name of a file to read, and lines that set Host. "Host;" is curl's
    // notation for a header with an empty value. The length 13 keeps the zero byte inside the
    // third string.
    const std::string refused[] = {
        "X-A: 1\r\nX-Injected: yes", "X-A: 1\nX-Injected: yes", std::string("X-A: 1\0X-B: 2", 13),
        "@/etc/passwd",                " @headers.txt",             "Host: elsewhere.example",
        "host:elsewhere.example",      "Host;",
    };
    for (const std::string& line : refused) {
        OutboundRequest request;
        request.method = "POST";
        request.url = service_.Url("/api");
        request.body = "{}";
        // A valid line stands first to show that one refused line stops the whole request, instead
        // of being left out while the rest is sent.
        request.extraHeaders = {"X-Fine: yes", line};
        const OutboundReply reply = HttpRequest(request, BodyFolder());
        EXPECT_FALSE(reply.ok) << line;
        EXPECT_EQ(reply.status, 0) << line;
    }
    EXPECT_EQ(service_.Count(), 0u);
    EXPECT_TRUE(BodyFolderIsEmpty());

    OutboundRequest fine;
    fine.url = "  " + service_.Url("/api") + "  ";  // blanks around the address are not sent to curl
    // "@" and "host" are fine inside a value. What counts is how the line begins.
    fine.extraHeaders = {"X-Note: a@b; host=x"};
    EXPECT_TRUE(HttpRequest(fine, BodyFolder()).ok);
    EXPECT_EQ(service_.Last().HeaderValue("X-Note"), "a@b; host=x");
}

TEST_F(OutboundHttpTest, RepliesAndDownloadsOverTheirCapFail) {
    FakeWebServer endless;
    // This answer does not end by itself, so the call has to stop reading on its own.
    endless.Answer("/stream", {FakeAnswer::Kind::Endless, 200, "application/json", ""});
    OutboundRequest request;
    request.url = endless.Url("/stream");
    const OutboundReply reply = HttpRequest(request, BodyFolder());
    EXPECT_FALSE(reply.ok);
    EXPECT_LT(reply.body.size(), 1024u);  // the message, not the 16 MiB that came

    const std::string target = folder_.Path("updates/big.bin");
    // The third argument sets the cap for this download to 1 << 20 = 1,048,576 bytes, which an
    // endless answer is bound to exceed.
    EXPECT_FALSE(DownloadFile(endless.Url("/stream"), target, 1 << 20));
    EXPECT_TRUE(BodyFolderIsEmpty());  // neither the target nor a partial file
}

TEST_F(OutboundHttpTest, ProductServiceCallsNameThisInstallationFirst) {
    const char* saved = std::getenv("ORVANE_API_BASE");
    // Copied into a string because setenv may invalidate the pointer that getenv returned. After
    // that, saved serves just to tell whether the variable was set.
    const std::string previous = saved ? saved : "";
    ::setenv("ORVANE_API_BASE", (service_.Url("") + "/").c_str(), 1);
    TOrvaneManager manager("orvane-music", "Orvane Music: Offline Player",
                           ProgramFolders::Portable(folder_.Path("app")), 19031);

    boost::json::object ticket = ProductIdentityMembers(manager);
    ticket["subject"] = "Printer";
    const JsonReply reply = PostProductJson(manager, SupportTicketUrl(), ticket);
    EXPECT_TRUE(reply.ok) << reply.body;
    web::Request seen = service_.Last();
    EXPECT_EQ(seen.path, "/api/suite/support-ticket");
    const auto sent = ParseJsonObject(seen.body);
    ASSERT_TRUE(sent);
    std::vector<std::string> keys;
    for (const auto& member : *sent) keys.emplace_back(member.key());
    // Compares order as well as names. boost::json::object keeps members in the order of
    // insertion, so the identity members come first and "subject", added later, comes last.
    EXPECT_EQ(keys, (std::vector<std::string>{"app_slug", "app_name", "app_version", "os", "machine_id", "subject"}));
    EXPECT_EQ(GetString(*sent, "os"), "linux64");
    EXPECT_EQ(GetString(*sent, "machine_id"), manager.MachineId);
    EXPECT_TRUE(std::filesystem::is_empty(manager.UpdatesFolder()));

    OutboundRequest manifest;
    manifest.url = UpdateManifestUrl(manager);
    EXPECT_TRUE(HttpRequest(manifest, manager.UpdatesFolder()).ok);
    seen = service_.Last();
    EXPECT_EQ(seen.path, "/api/suite/orvane-music/update-manifest");
    EXPECT_EQ(seen.query, "os=linux64&current=1.2.0");
    // The base address was set with a closing slash, so this match also shows that joining does
    // not produce a double slash.
    EXPECT_EQ(SuiteUrl(manager, "/cloud-sync/push"), service_.Url("/api/suite/orvane-music/cloud-sync/push"));
    EXPECT_EQ(ErrorReportUrl(), service_.Url("/api/suite/error-report"));
    // An unset variable differs from an empty one, so it is either set back or removed.
    if (saved) ::setenv("ORVANE_API_BASE", previous.c_str(), 1);
    else ::unsetenv("ORVANE_API_BASE");
}

TEST(CrLfLineEnds, EndEveryLine) {
    // LF, CR LF and a lone CR each count as one line end. A missing last line end is added, an
    // existing one is not doubled, blank lines stay, and empty text stays empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"one", "one\r\n"},         {"a\nb", "a\r\nb\r\n"},     {"a\r\nb\r\n", "a\r\nb\r\n"},
                 {"a\n\nb\n", "a\r\n\r\nb\r\n"}, {"a\rb", "a\r\nb\r\n"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(WithCrLfLineEnds(c.in), c.out) << c.in;
}

TEST(RunHidden, CapturesTrimmedOutputAndFailsOnExitCodeOrTimeLimit) {
    // The combined output is "  out \nerr\n". Trimming removes blanks and line ends at the two
    // outer edges, so the blank before the inner line break stays.
    HiddenRun run = RunHidden("sh", {"-c", "echo '  out '; echo err >&2"}, 5000);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.output, "out \nerr");

    // A limit of 0 does not end the run at once: the output arrives, and it is the exit code 3
    // that makes the run fail.
    run = RunHidden("sh", {"-c", "echo partial; exit 3"}, 0);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.output, "partial");

    // The limit strikes during the sleep. Output written before that point is kept, and the second
    // echo must not show up.
    run = RunHidden("sh", {"-c", "echo started; sleep 10; echo never"}, 700);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.output, "started");

    EXPECT_FALSE(RunHidden("no-such-program-orvane", {}, 1000).ok);
}
