/*
 * Checks which part of the service answers a path and with which headers: interface files from the
 * ui folder, icons from a JSON table, and the workspace and media routers that can be plugged in.
 * SetUp only writes the files; each test calls StartService itself, so it can pass its own routers
 * first. The icon table must be on disk before that call because it is read once, while the icon
 * and page files are looked up again on later requests. The fakes return false for paths they do
 * not own, which lets a request move on to the next handler.
 */
#include "tests/support/service_fixture.h"

#include <filesystem>

namespace {

// A workspace router that answers one path with a binary body, and records what it saw.
class FakeWorkspace : public WorkspaceRouter {
public:
    // The counters belong to the test and are reached by pointer, because the service owns this
    // object and destroys it before the test looks at the shutdown count.
    FakeWorkspace(int* shutdowns, uint16_t* port) : shutdowns_(shutdowns), port_(port) {}
    void ServingOnPort(uint16_t port) override { *port_ = port; }
    bool Route(RequestContext& context, WorkspaceAnswer& answer) override {
        if (context.request.path != "/api/orvane/picture") return false;
        answer.status = 200;
        answer.contentType = "image/png";
        // The length is given because the body holds zero bytes, at which a plain C string would
        // end: 4 + 4 + 2 + 2 = 12 bytes.
        answer.body = std::string("\x89PNG\r\n\x1a\n\0\0\r\n", 12);
        return true;
    }
    void Shutdown() override { ++*shutdowns_; }

private:
    int* shutdowns_;
    uint16_t* port_;
};

class FakeMedia : public MediaRouter {
public:
    // Echoes the path and the Range header into the body, so the test can see exactly what the
    // router was handed.
    bool Route(const web::Request& request, web::Response& response) override {
        if (request.path.rfind("/api/media/", 0) != 0) return false;
        response.status = 200;
        response.SetHeader("Content-Type", "text/plain");
        response.body = "media saw " + request.path + " range=" + std::string(request.HeaderValue("range"));
        return true;
    }
};

// Each entry is named after the form it tries. "bare" has no data: prefix and "late" has its
// semicolon after the comma, so neither yields a type and both are served as SVG. "empty",
// "nocomma" and "number" give no image at all and answer 404, while the space inside "spaced" does
// no harm.
const std::string kIcons = R"({
  "png": "data:image/png;base64,iVBORw0KGgo=",
  "bare": "no-prefix,PHN2Zz48L3N2Zz4=",
  "late": "data:image/png,PHN2Zz48L3N2Zz4;",
  "empty": "data:image/png;base64,",
  "nocomma": "data:image/png;base64",
  "number": 5,
  "spaced": "data:image/gif;base64,R0lG ODlh"
})";

}  // namespace

class RoutingTest : public ServiceFixture {
protected:
    void SetUp() override {
        folder_.Write("ui/track_icons.json", kIcons);
        folder_.Write("ui/index.html", "<html>player</html>");
        // No app-icon.ico is written here, which is what makes /favicon.ico fall back to the PNG.
        folder_.Write("ui/app-icon.png", std::string("\x89PNG\0\x01", 6));
        folder_.Write("ui/fontawesome.ttf", "font-bytes");
    }
};

TEST_F(RoutingTest, InterfaceFilesAndTheirHeaders) {
    StartService();
    const struct {
        const char* target;
        const char* type;
        const char* cache;
    } cases[] = {
        {"/", "text/html; charset=utf-8", "no-cache"},
        {"/index.html?x=1", "text/html; charset=utf-8", "no-cache"},
        {"/fonts/fontawesome.ttf", "font/ttf", "public, max-age=86400"},
        {"/app-icon.png", "image/png", "public, max-age=86400"},
        {"/favicon.ico", "image/png", "public, max-age=86400"},  // no .ico: the PNG stands in
    };
    for (const auto& c : cases) {
        const HttpReply reply = Get(c.target);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.Header("Content-Type"), c.type) << c.target;
        EXPECT_EQ(reply.Header("Cache-Control"), c.cache) << c.target;
    }
    EXPECT_EQ(Get("/app-icon.png").body, std::string("\x89PNG\0\x01", 6));
    // Added while the service is running, and served on the next request without a restart.
    folder_.Write("ui/app-icon.ico", "ico");
    EXPECT_EQ(Get("/app-icon.ico").Header("Content-Type"), "image/x-icon");
    EXPECT_EQ(Get("/app-icon.ico").body, "ico");
    // Other files under ui are not reachable, nor is anything through traversal.
    EXPECT_EQ(Get("/track_icons.json").status, 404);
    EXPECT_EQ(Get("/fonts/../ui/index.html").status, 404);
    // The page was served earlier in this test, so a 404 now shows that no old copy is kept in
    // memory.
    std::filesystem::remove(folder_.Path("ui/index.html"));
    const HttpReply missing = Get("/");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Not found");
}

TEST_F(RoutingTest, TrackIconsAreServedFromTheTable) {
    StartService();
    // The name is unescaped and trimmed before the lookup, so "%20png%20" finds "png". An empty
    // name is simply not found.
    const struct {
        const char* target;
        int status;
        const char* type;
    } cases[] = {
        {"/api/track-icon/png", 200, "image/png"},
        {"/api/track-icon/%20png%20", 200, "image/png"},
        {"/api/track-icon/bare", 200, "image/svg+xml"},
        {"/api/track-icon/late", 200, "image/svg+xml"},
        {"/api/track-icon/spaced", 200, "image/gif"},
        {"/api/track-icon/empty", 404, ""},
        {"/api/track-icon/nocomma", 404, ""},
        {"/api/track-icon/number", 404, ""},
        {"/api/track-icon/", 404, ""},
        {"/api/track-icon/unknown", 404, ""},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_EQ(reply.Header("Content-Type"), c.type) << c.target;
        // A missing icon answers with no body and no content type, unlike the JSON errors of the
        // other /api paths.
        if (c.status == 404) {
            EXPECT_EQ(reply.body, "") << c.target;
        }
        if (c.status == 200) {
            EXPECT_EQ(reply.Header("Cache-Control"), "public, max-age=604800");
        }
    }
    EXPECT_EQ(Get("/api/track-icon/bare").body, "<svg></svg>");
    // The table is read once: changes show after the next start only.
    folder_.Write("ui/track_icons.json", R"({"new":"data:image/png;base64,AAAA"})");
    // The file on disk now has "new", but the running service still uses the table it loaded at
    // the start.
    EXPECT_EQ(Get("/api/track-icon/new").status, 404);
}

TEST_F(RoutingTest, WorkspaceThenMediaThenPlayer) {
    int shutdowns = 0;
    uint16_t servingPort = 0;
    ServiceParts parts;
    parts.workspace = std::make_unique<FakeWorkspace>(&shutdowns, &servingPort);
    parts.media = std::make_unique<FakeMedia>();
    StartService(std::move(parts));

    // The workspace router is told the port the service really listens on.
    EXPECT_EQ(servingPort, port_);
    const HttpReply picture = Get("/api/orvane/picture");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.Header("Content-Type"), "image/png");
    // The fake sets no Cache-Control, so this header is added by the service.
    EXPECT_EQ(picture.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(picture.body, std::string("\x89PNG\r\n\x1a\n\0\0\r\n", 12));

    const HttpReply media = Get("/api/media/local/a%2Fb", {"Range: bytes=0-1"});
    EXPECT_EQ(media.body, "media saw /api/media/local/a%2Fb range=bytes=0-1");  // raw path, headers available
    EXPECT_EQ(Get("/api/state").status, 200);
    // The reset has to happen inside the test. The fixture's service_ would otherwise outlive the
    // local counters that Shutdown writes to.
    service_.reset();
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(RoutingTest, RequestsFromOtherSitesAreRefused) {
    StartService();
    // The port is part of the origin: the same address with port 1 is refused, so the expected
    // value is built from this run's port.
    const std::string own = "Origin: http://127.0.0.1:" + std::to_string(port_);
    const struct {
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {{"Origin: https://evil.example"}, 403},
        {{"Origin: null"}, 403},
        {{"Origin: http://127.0.0.1:1"}, 403},
        {{own}, 200},
        {{"Origin: http://localhost:" + std::to_string(port_)}, 200},
        {{}, 200},
    };
    for (const auto& c : cases) {
        const HttpReply reply = Get("/api/state", c.headers);
        EXPECT_EQ(reply.status, c.status) << (c.headers.empty() ? "" : c.headers[0]);
        if (c.status == 403) {
            EXPECT_EQ(reply.body, R"({"ok":false,"error":"Cross-site request refused."})");
        }
    }
    // Written by hand to control the Host header. A foreign host name is refused even with the
    // right port and no Origin, while an HTTP/1.0 request without any Host is served.
    const std::string rebinding = "GET /api/state HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port_) + "\r\n\r\n";
    EXPECT_NE(RawExchange(port_, rebinding).find("403 Forbidden"), std::string::npos);
    const std::string noHost = "GET /api/state HTTP/1.0\r\n\r\n";
    EXPECT_NE(RawExchange(port_, noHost).find("200 OK"), std::string::npos);
}
