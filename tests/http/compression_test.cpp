/*
 * Checks over HTTP which bytes and headers a client gets for the encodings it accepts. For the
 * page, the tests put a .br and a .gz copy beside index.html and compare the reply with the exact
 * bytes of one of the three files. For the JSON state, the gzipped answer is decompressed and
 * compared with the plain one. File ages and the catalogue are set before StartMedia, while one
 * test also removes a copy afterwards, so the choice has to follow the folder as it is at each
 * request.
 */
#include "lib/zlib/gzip.h"
#include "tests/support/media_fixture.h"

#include <filesystem>

namespace {

// The engine sends the copies as they are, so recognisable bytes stand in for them.
const std::string kPage = "<!doctype html><title>Orvane</title>";
const std::string kBrotliPage = "brotli copy of the page";
const std::string kGzipPage = "gzip copy of the page";

// A catalogue large enough for its state answer to be compressed.
std::string Catalogue(int tracks) {
    std::string text = "[";
    // An entry takes at least 95 characters, so 2000 of them give more than 190,000, well above
    // the 100,000 the JSON test asks of the answer. The comma goes before every entry but the
    // first, and 0 tracks give "[]".
    for (int i = 0; i < tracks; ++i)
        text += (i ? "," : "") + std::string(R"({"id":"trk-)") + std::to_string(i) +
                R"(","title":"Golden Harbour","artist":"Velvet Tides","url":"https://x.example/a.mp3"})";
    return text + "]";
}

// The age counts back from now, so a larger number means an older file.
void SetHoursOld(const std::string& path, int hours) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours));
}

}  // namespace

class CompressionTest : public MediaFixture {
protected:
    // The copies keep the time of writing. Moving the page back a full hour makes them clearly
    // newer, whatever the resolution of the file times.
    void WritePageAndCopies() {
        folder_.Write("ui/index.html", kPage);
        folder_.Write("ui/index.html.br", kBrotliPage);
        folder_.Write("ui/index.html.gz", kGzipPage);
        SetHoursOld(folder_.Path("ui/index.html"), 1);  // the copies were made after it
    }
    HttpReply Fetch(const std::string& method, const std::string& target, std::vector<std::string> headers) {
        return HttpFetch(port_, method, target, {}, headers);
    }
};

TEST_F(CompressionTest, ThePageIsSentAsTheCopyTheBrowserPrefers) {
    WritePageAndCopies();
    StartMedia();
    // A coding with q=0 is refused: "br;q=0, gzip" gets the gzip copy, and refusing both gets the
    // page itself. Without q values br wins, even where gzip is listed first.
    const struct {
        const char* acceptEncoding;  // "" sends no header
        const char* encoding;
        const std::string& body;
    } cases[] = {
        {"gzip, deflate, br, zstd", "br", kBrotliPage},
        {"gzip", "gzip", kGzipPage},
        {"br;q=0, gzip", "gzip", kGzipPage},
        {"gzip;q=0, br;q=0", "", kPage},
        {"identity", "", kPage},
        {"", "", kPage},
    };
    for (const auto& c : cases) {
        std::vector<std::string> headers;
        if (*c.acceptEncoding) headers.push_back(std::string("Accept-Encoding: ") + c.acceptEncoding);
        const HttpReply reply = Fetch("GET", "/", headers);
        EXPECT_EQ(reply.status, 200) << c.acceptEncoding;
        EXPECT_EQ(reply.Header("Content-Encoding"), c.encoding) << c.acceptEncoding;
        // Expected on the plain page too, since a cache must know that another Accept-Encoding
        // would have brought other bytes.
        EXPECT_EQ(reply.Header("Vary"), "Accept-Encoding") << c.acceptEncoding;
        EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=utf-8") << c.acceptEncoding;
        EXPECT_EQ(reply.body, c.body) << c.acceptEncoding;
    }
}

TEST_F(CompressionTest, HeadAndRangeRequestsOfThePage) {
    WritePageAndCopies();
    StartMedia();
    const HttpReply head = Fetch("HEAD", "/index.html", {"Accept-Encoding: br"});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Encoding"), "br");
    // The length is that of the copy a GET would bring, although HEAD carries no body.
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(kBrotliPage.size()));
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(Fetch("HEAD", "/", {}).Header("Content-Length"), std::to_string(kPage.size()));

    // No byte ranges of a compressed answer: the whole copy comes back.
    const HttpReply ranged = Fetch("GET", "/", {"Accept-Encoding: gzip", "Range: bytes=0-3"});
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(ranged.Header("Accept-Ranges"), "");
    EXPECT_EQ(ranged.body, kGzipPage);
}

TEST_F(CompressionTest, CopiesOlderThanTheirFileAndCopiesOfImagesAreNeverSent) {
    WritePageAndCopies();
    // The page is one hour old and this copy now two, so br is passed over and the client's other
    // choice, gzip, is sent.
    SetHoursOld(folder_.Path("ui/index.html.br"), 2);  // left from an older page
    folder_.Write("ui/app-icon.png", "png-bytes");
    folder_.Write("ui/app-icon.png.gz", "gzip of an image");
    StartMedia();

    const HttpReply page = Fetch("GET", "/", {"Accept-Encoding: br, gzip"});
    EXPECT_EQ(page.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(page.body, kGzipPage);
    // Only the outdated br copy is left now. The page goes out plain and without Vary, as there is
    // no longer a choice to make.
    std::filesystem::remove(folder_.Path("ui/index.html.gz"));
    const HttpReply stale = Fetch("GET", "/", {"Accept-Encoding: br, gzip"});
    EXPECT_EQ(stale.Header("Content-Encoding"), "");
    EXPECT_EQ(stale.Header("Vary"), "");
    EXPECT_EQ(stale.body, kPage);

    const HttpReply icon = Fetch("GET", "/app-icon.png", {"Accept-Encoding: gzip"});
    EXPECT_EQ(icon.Header("Content-Encoding"), "");
    EXPECT_EQ(icon.body, "png-bytes");
}

TEST_F(CompressionTest, LargeJsonAnswersAreGzippedWhenAcceptedAndAudioAndSmallJsonAreNot) {
    folder_.Write("data/media/song.mp3", std::string(200000, 'a'));  // as compressible as audio never is
    Open();
    Put("catalog", Catalogue(2000));
    StartMedia();

    const HttpReply plain = Get("/api/state");
    ASSERT_EQ(plain.status, 200);
    // Guards the checks below: a short answer would be left uncompressed for its size alone.
    ASSERT_GT(plain.body.size(), 100000u);
    EXPECT_EQ(plain.Header("Content-Encoding"), "");
    EXPECT_EQ(plain.Header("Vary"), "Accept-Encoding");

    const HttpReply gzipped = Get("/api/state", {"Accept-Encoding: gzip, deflate, br"});
    EXPECT_EQ(gzipped.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(gzipped.Header("Vary"), "Accept-Encoding");
    EXPECT_EQ(gzipped.Header("Content-Length"), std::to_string(gzipped.body.size()));
    std::string decoded;
    ASSERT_TRUE(GzipDecompress(gzipped.body, decoded).ok);
    EXPECT_EQ(decoded, plain.body);
    // The client takes br but refuses gzip, and the state then comes back plain.
    EXPECT_EQ(Get("/api/state", {"Accept-Encoding: br, gzip;q=0"}).body, plain.body);

    const HttpReply small = Get("/api/music/search?q=Golden&limit=2", {"Accept-Encoding: gzip"});
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.Header("Content-Encoding"), "");
    EXPECT_EQ(small.Header("Vary"), "");
    EXPECT_NE(small.body.find("Golden Harbour"), std::string::npos);

    const HttpReply audio = Get("/api/media/file/song.mp3", {"Accept-Encoding: gzip, br"});
    EXPECT_EQ(audio.status, 200);
    EXPECT_EQ(audio.Header("Content-Encoding"), "");
    EXPECT_EQ(audio.body.size(), 200000u);
}
