/*
 * Exercises the media routes for feeds, icons and streams against web_, a fake web server, and
 * compares their replies with exact text. SetUp starts the service, and the test bodies then
 * register answers on web_ and send requests through Get. Feeds and icons are fetched by curl, so
 * CurlRuns shows the options used and Hits tells a network fetch from an answer kept on disk.
 * Streams only come back as redirects and must leave CurlRuns empty.
 */
#include "tests/support/media_fixture.h"

#include "lib/crypto/digest.h"

namespace {

// The eight-byte PNG signature plus 40 filler bytes gives 48 bytes, which the icon route accepts;
// the same signature with 10 bytes after it is refused as /tiny below.
const std::string kPng = "\x89PNG\r\n\x1a\n" + std::string(40, 'p');

}  // namespace

class MediaOnlineTest : public MediaFixture {
protected:
    void SetUp() override { StartMedia(); }
    HttpReply Fetch(const std::string& path) { return Get("/api/media/fetch?url=" + web_.Url(path)); }
    HttpReply Icon(const std::string& address) { return Get("/api/media/icon?url=" + address); }
    // The file name is the MD5 of the address text plus an extension: .img for the picture, .ct
    // for its type, .miss for a remembered failure. The path includes the test folder, a prefix
    // that has to be cut off before calling Read.
    std::string CachePath(const std::string& address, const std::string& extension) {
        return folder_.Path("data/icon_cache/" + Md5Hex(address) + extension);
    }
};

// The server's own text/anything label must not show through. An opening angle bracket gives XML,
// a bracket or brace gives JSON, and a,b gives plain text. The /rss body starts with blanks and a
// line break, which are skipped for choosing the type but kept in the body.
TEST_F(MediaOnlineTest, FeedsComeBackWithATypeToldByTheirFirstCharacter) {
    const struct {
        const char* path;
        const char* body;
        const char* type;
    } cases[] = {
        {"/rss", "  \r\n<rss><channel/></rss>", "application/xml; charset=utf-8"},
        {"/list", "[1,2]", "application/json; charset=utf-8"},
        {"/object", "{\"a\":1}", "application/json; charset=utf-8"},
        {"/csv", "a,b\n1,2\n", "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        web_.Answer(c.path, {FakeAnswer::Kind::Fixed, 200, "text/anything", c.body});
        const HttpReply reply = Fetch(c.path);
        EXPECT_EQ(reply.status, 200) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
        EXPECT_EQ(reply.Header("Content-Type"), c.type) << c.path;
        EXPECT_EQ(reply.Header("Cache-Control"), "no-cache");
    }
    // Exactly these options, the address last and never readable as an option,
    // no redirect followed by curl, and the connection pinned to the checked address.
    std::vector<std::string> expected = {"-q", "-sS", "--max-time", "18", "--max-filesize", "10485760", "-A",
                                         "OrvaneMedia/1.1"};
    // The /rss case stands first in the table, so its run is CurlRuns()[0]; reordering the cases
    // would break this comparison.
    for (auto& argument : PinnedToFake(web_.Url("/rss"))) expected.push_back(argument);
    ASSERT_FALSE(CurlRuns().empty());
    EXPECT_EQ(Joined(CurlRuns()[0]), Joined(expected));
    EXPECT_NE(web_.LastRequest("/rss").find("User-Agent: OrvaneMedia/1.1"), std::string::npos);
}

TEST_F(MediaOnlineTest, FeedsThatFailGiveTheConnectionMessage) {
    const std::string failed =
        R"({"ok":false,"error":"Could not load that online feed right now. Check your connection and try again."})";
    // A 200 answer with no body counts as a failure, just like a closed port, and these three
    // replies carry no httpStatus field.
    web_.Answer("/empty", {FakeAnswer::Kind::Fixed, 200, "text/xml", ""});
    web_.Answer("/endless", {FakeAnswer::Kind::Endless, 200, "text/xml", ""});
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/feed";
    for (const std::string& address : {web_.Url("/empty"), web_.Url("/endless"), closedPort}) {
        const HttpReply reply = Get("/api/media/fetch?url=" + address);
        EXPECT_EQ(reply.status, 502) << address;
        EXPECT_EQ(reply.body, failed) << address;
    }
    // A server that answers with an error status was reached: its status goes along.
    web_.Answer("/gone", {FakeAnswer::Kind::Fixed, 410, "text/html", "<html>gone</html>"});
    for (const auto& [path, status] : {std::pair{"/missing", 404}, {"/gone", 410}}) {
        const HttpReply reply = Get("/api/media/fetch?url=" + web_.Url(path));
        EXPECT_EQ(reply.status, 502) << path;
        // Swaps the closing brace for the extra field, so for /gone the body ends in
        // ,"httpStatus":410} while the reply itself stays 502.
        EXPECT_EQ(reply.body, failed.substr(0, failed.size() - 1) + R"(,"httpStatus":)" + std::to_string(status) + "}")
            << path;
    }
    for (const char* address : {"ftp://example.org/feed", "feed.xml", "", "-K/etc/passwd"}) {
        const HttpReply reply = Get(std::string("/api/media/fetch?url=") + address);
        EXPECT_EQ(reply.status, 400) << address;
        EXPECT_EQ(reply.body,
                  R"({"ok":false,"error":"Please enter a valid web address starting with http:// or https://."})");
    }
    // The scheme is fine here; the address is refused for the carriage return and line feed its
    // escapes decode to.
    EXPECT_EQ(Get("/api/media/fetch?url=http://a.example/%0d%0aX:1").status, 400);
}

TEST_F(MediaOnlineTest, ArtworkIsCachedOnDiskAndFailuresAreRemembered) {
    // The label says application/octet-stream, yet the reply must say image/png: the type comes
    // from the bytes.
    web_.Answer("/art.png", {FakeAnswer::Kind::Fixed, 200, "application/octet-stream", kPng});
    const std::string address = web_.Url("/art.png");
    const HttpReply fetched = Icon(address);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, kPng);
    EXPECT_EQ(fetched.Header("Content-Type"), "image/png");
    EXPECT_EQ(fetched.Header("Cache-Control"), "public, max-age=604800");
    EXPECT_EQ(folder_.Read(CachePath(address, ".img").substr(folder_.Base().size())), kPng);
    EXPECT_EQ(folder_.Read(CachePath(address, ".ct").substr(folder_.Base().size())), "image/png\n");

    const HttpReply cached = Icon(address);
    EXPECT_EQ(cached.body, kPng);
    EXPECT_EQ(cached.Header("Content-Type"), "image/png");
    EXPECT_EQ(web_.Hits("/art.png"), 1);
    // The key is the exact text: another spelling of the same address is fetched again.
    EXPECT_EQ(Icon(web_.Url("/art.png?")).status, 200);
    EXPECT_EQ(web_.Hits("/art.png"), 2);
    // A picture without its .ct file is not a usable cache entry, so the route fetches again and
    // the count goes from 2 to 3.
    std::filesystem::remove(CachePath(address, ".ct"));
    EXPECT_EQ(Icon(address).status, 200);
    EXPECT_EQ(web_.Hits("/art.png"), 3);

    // The label claims an image but the body is HTML, so the icon fails. Clients may keep that 404
    // for 3600 seconds, one hour, while the .miss file holds back new fetches for six.
    web_.Answer("/page", {FakeAnswer::Kind::Fixed, 200, "image/png", "<!doctype html><html>not an image</html>"});
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HttpReply miss = Icon(web_.Url("/page"));
        EXPECT_EQ(miss.status, 404);
        EXPECT_EQ(miss.body, "");
        EXPECT_EQ(miss.Header("Cache-Control"), "public, max-age=3600");
    }
    EXPECT_EQ(web_.Hits("/page"), 1);  // the second answer came from the ".miss" file
    EXPECT_TRUE(FileExists(CachePath(web_.Url("/page"), ".miss")));

    // After six hours the address is tried again, and a success clears the failure.
    const std::string missFile = CachePath(web_.Url("/page"), ".miss");
    // The age of a failure is the file's modification time, so setting it back seven hours passes
    // the limit without waiting.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(7);
    std::filesystem::last_write_time(missFile, old);
    web_.Answer("/page", {FakeAnswer::Kind::Fixed, 200, "text/html", kPng});
    EXPECT_EQ(Icon(web_.Url("/page")).status, 200);
    EXPECT_FALSE(FileExists(missFile));
}

TEST_F(MediaOnlineTest, ArtworkThatIsNoImageIsRefused) {
    // Three causes lead to the same 404: 8 + 10 = 18 bytes is too short, a picture sent with
    // status 404 does not count, and an Endless answer is refused despite its PNG bytes.
    web_.Answer("/tiny", {FakeAnswer::Kind::Fixed, 200, "image/png", "\x89PNG\r\n\x1a\n0123456789"});
    web_.Answer("/gone", {FakeAnswer::Kind::Fixed, 404, "image/png", kPng});
    web_.Answer("/huge", {FakeAnswer::Kind::Endless, 200, "image/png", kPng});
    for (const char* path : {"/tiny", "/gone", "/huge"}) EXPECT_EQ(Icon(web_.Url(path)).status, 404) << path;
    for (const char* address : {"ftp://a/b.png", "data:image/png;base64,AAAA", "http://a/%0Ab"}) {
        const HttpReply reply = Icon(address);
        EXPECT_EQ(reply.status, 400) << address;
        EXPECT_EQ(reply.body, "Invalid icon URL");
        EXPECT_EQ(reply.Header("Content-Type"), "text/plain");
    }
    // This is the run for /tiny, and only its first eight arguments are compared. Icons get
    // tighter limits than feeds: 7 seconds instead of 18, and 524288 bytes instead of 10485760.
    const std::vector<std::string> run = CurlRuns().at(0);
    EXPECT_EQ(std::vector<std::string>(run.begin(), run.begin() + 8),
              (std::vector<std::string>{"-q", "-sS", "--max-time", "7", "--max-filesize", "524288", "-A",
                                        "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36"}));
}

TEST_F(MediaOnlineTest, StreamsAreHandedBackAsRedirects) {
    const HttpReply redirect = Get("/api/media/stream?url=%20https://radio.example/live?x=1%20");
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.Header("Location"), "https://radio.example/live?x=1");
    EXPECT_EQ(redirect.body, "");
    // A missing url is refused like a wrong scheme. In the last target the decoded line break
    // would begin a new header line if it were copied into Location.
    for (const char* target : {"/api/media/stream?url=ftp://radio.example/live", "/api/media/stream",
                               "/api/media/stream?url=https://a.example/%0D%0ASet-Cookie:x"}) {
        const HttpReply refused = Get(target);
        EXPECT_EQ(refused.status, 400) << target;
        EXPECT_EQ(refused.body, R"({"ok":false,"error":"Invalid audio address."})");
        EXPECT_EQ(refused.Header("Set-Cookie"), "");
    }
    EXPECT_TRUE(CurlRuns().empty());
}

TEST_F(MediaOnlineTest, ContentFromElsewhereCanNeverRunAsTheEnginesPage) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>fetch("/api/settings")</script></svg>)";
    web_.Answer("/evil.svg", {FakeAnswer::Kind::Fixed, 200, "image/svg+xml", svg});
    web_.Answer("/page.xhtml", {FakeAnswer::Kind::Fixed, 200, "application/xhtml+xml",
                                R"(<html xmlns="http://www.w3.org/1999/xhtml"><script>alert(1)</script></html>)"});
    // Both files are named .mp3 but hold HTML. local.mp3 must exist before the scan, whose first
    // track supplies localUrl.
    folder_.Write("data/media/stored.mp3", "<html><script>alert(1)</script></html>");
    folder_.Write("Music/local.mp3", "<html><script>alert(1)</script></html>");
    const std::string localUrl = GetString(
        Json(Post("/api/media/scan-folder", R"({"folder":)" + Quoted(folder_.Path("Music")) + "}"))
            .at("tracks").as_array()[0].as_object(),
        "localUrl");

    // A bare sandbox directive turns scripts off and gives the document an origin of its own, and
    // nosniff keeps the browser from guessing HTML. The plain literals are wrapped in std::string
    // because the list needs a single element type.
    for (const std::string& target : {"/api/media/icon?url=" + web_.Url("/evil.svg"),
                                      "/api/media/icon?url=" + web_.Url("/evil.svg"),  // now from the cache
                                      "/api/media/fetch?url=" + web_.Url("/page.xhtml"),
                                      std::string("/api/media/file/stored.mp3"), localUrl,
                                      std::string("/api/media/files")}) {
        const HttpReply reply = Get(target);
        EXPECT_EQ(reply.status, 200) << target;
        EXPECT_EQ(reply.Header("Content-Security-Policy"), "sandbox; default-src 'none'") << target;
        EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff") << target;
    }
}
