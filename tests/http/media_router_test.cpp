/*
 * Runs the media routes over real HTTP: a test starts the server through the fixture, sends
 * requests to its port and checks the status and JSON that come back. The first tests cover
 * routing and body parsing. The later ones break something around the server, either a folder
 * replaced by a file or a curl path that does not exist, and expect the failure to arrive as an
 * ordinary reply.
 */
#include "tests/support/media_fixture.h"

#include <unistd.h>

class MediaRouterTest : public MediaFixture {};

TEST_F(MediaRouterTest, UnknownActionsAreAnsweredAndOtherPathsPassThrough) {
    StartMedia();
    const struct {
        const char* method;
        const char* target;
    } unknown[] = {
        {"HEAD", "/api/media/files"}, {"PUT", "/api/media/upload"}, {"GET", "/api/media/unknown"},
        {"GET", "/api/media/Files"},  {"POST", "/api/media/files"}, {"GET", "/api/media/"},
        {"GET", "/api/media/record/start"},
    };
    for (const auto& c : unknown) {
        const HttpReply reply = HttpFetch(port_, c.method, c.target);
        EXPECT_EQ(reply.status, 404) << c.method << " " << c.target;
        EXPECT_EQ(reply.Header("Content-Type"), "application/json; charset=utf-8");
        // A HEAD reply carries no body, so only its status and type can be compared.
        if (std::string(c.method) != "HEAD") {
            EXPECT_EQ(reply.body, R"({"ok":false,"error":"Media action is not available."})") << c.target;
        }
    }
    // Lower-case methods count as upper case; paths outside the prefix reach the player.
    EXPECT_EQ(HttpFetch(port_, "get", "/api/media/files").status, 200);
    EXPECT_EQ(Get("/api/media").body, R"({"ok":false,"error":"That action is not available."})");
    EXPECT_EQ(Get("/api/state").status, 200);
}

TEST_F(MediaRouterTest, BodiesThatAreNoObjectCountAsEmpty) {
    StartMedia();
    // The last body is an object, but its dataBase64 is a number, and a value that is no string
    // counts as missing.
    for (const std::string body : {"[1,2]", "not json", "", "\"text\"", R"({"dataBase64":5})"}) {
        const HttpReply reply = Post("/api/media/upload", body);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.body, R"({"ok":false,"error":"No audio file data was received."})") << body;
    }
}

TEST_F(MediaRouterTest, LocalFailuresAreAnsweredWithTheEnvelope) {
    StartMedia();
    // A media folder that cannot be written to.
    std::filesystem::remove_all(folder_.Path("data/media"));
    // The folder has to go first, as a file cannot take the name of an existing directory.
    // Creating anything below a plain file then fails even for root, which removing write
    // permission would not ensure.
    folder_.Write("data/media", "a file where the folder belongs");
    const HttpReply reply = Post("/api/media/upload", R"({"dataBase64":"SUQzBAAA","fileName":"x.mp3"})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(Json(reply)["ok"], false);
    EXPECT_FALSE(GetString(Json(reply), "error").empty());

    // An artwork cache that cannot be written still lets the image through.
    std::filesystem::remove_all(folder_.Path("data/icon_cache"));
    folder_.Write("data/icon_cache", "a file where the folder belongs");
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, 'p');
    web_.Answer("/a.png", {FakeAnswer::Kind::Fixed, 200, "image/png", png});
    const HttpReply icon = Get("/api/media/icon?url=" + web_.Url("/a.png"));
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.body, png);
}

TEST_F(MediaRouterTest, AMissingCurlIsReportedNotFatal) {
    StartMedia("/nonexistent/curl");
    const HttpReply feed = Get("/api/media/fetch?url=" + web_.Url("/feed"));
    EXPECT_EQ(feed.status, 500);
    EXPECT_EQ(feed.body, R"({"ok":false,"error":"Network helper is unavailable on this computer."})");
    const HttpReply icon = Get("/api/media/icon?url=" + web_.Url("/a.png"));
    EXPECT_EQ(icon.status, 500);
    EXPECT_EQ(Json(icon)["ok"], false);
    const HttpReply download = Post("/api/media/download", R"({"url":")" + web_.Url("/a.mp3") + R"("})");
    EXPECT_EQ(download.status, 500);
    const HttpReply record = Post("/api/media/record/start", R"({"url":")" + web_.Url("/live") + R"("})");
    EXPECT_EQ(record.status, 500);
    EXPECT_EQ(Json(Get("/api/media/record/status"))["recording"], false);
    // Hit counts are not negative, so a sum of 0 shows that none of these addresses was contacted.
    EXPECT_EQ(web_.Hits("/feed") + web_.Hits("/a.png") + web_.Hits("/a.mp3") + web_.Hits("/live"), 0);
}
