/*
 * Checks how stored audio files are delivered: whole, in byte ranges, and under names that try to
 * reach other folders. SetUp writes a 10000-byte song and then starts the server; the range tests
 * compare replies with slices of the same bytes in memory. Some tests add files later, while the
 * server runs, and expect them to be found at once.
 */
#include "tests/support/media_fixture.h"

namespace {

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1792
    // + 1, masked to 1. A slice from a slightly wrong offset therefore shows up.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace

class MediaServingTest : public MediaFixture {
protected:
    void SetUp() override {
        content_ = Pattern(10000);
        folder_.Write("data/media/song.mp3", content_);
        StartMedia();
    }
    std::string content_;
};

TEST_F(MediaServingTest, WholeFilesAndRangesWithTheirHeaders) {
    const HttpReply whole = Get("/api/media/file/song.mp3");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content_);
    EXPECT_EQ(whole.Header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(whole.Header("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(whole.Header("Content-Length"), "10000");

    const struct {
        const char* range;
        int status;
        size_t start;
        size_t length;
        const char* contentRange;
    } cases[] = {
        {"bytes=100-199", 206, 100, 100, "bytes 100-199/10000"},
        {"bytes=-500", 206, 9500, 500, "bytes 9500-9999/10000"},
        {"bytes=9990-20000", 206, 9990, 10, "bytes 9990-9999/10000"},
        {"bytes=0-99,200-299", 206, 0, 100, "bytes 0-99/10000"},
        {"items=0-5", 200, 0, 10000, ""},
        {"bytes=10000-", 416, 0, 0, "bytes */10000"},
        {"bytes=-0", 416, 0, 0, "bytes */10000"},
    };
    // An end past the file is cut to its last byte, so 9990-20000 gives 10 bytes; of several
    // ranges only the first is served, and an unknown unit is ignored. The 416 rows have length 0,
    // so their body must be empty.
    for (const auto& c : cases) {
        const HttpReply reply = Get("/api/media/file/song.mp3", {std::string("Range: ") + c.range});
        EXPECT_EQ(reply.status, c.status) << c.range;
        EXPECT_EQ(reply.body, content_.substr(c.start, c.length)) << c.range;
        EXPECT_EQ(reply.Header("Content-Range"), c.contentRange) << c.range;
    }
}

TEST_F(MediaServingTest, LongFilesComeInRangesOfAtMostTwoMebibytes) {
    const std::string big = Pattern(5 * 1024 * 1024);
    folder_.Write("data/media/big.flac", big);
    const HttpReply first = Get("/api/media/file/big.flac", {"Range: bytes=0-"});
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.Header("Content-Range"), "bytes 0-2097151/5242880");
    EXPECT_EQ(first.Header("Content-Type"), "audio/flac");
    EXPECT_EQ(first.body, big.substr(0, 2097152));
    // 4194304 is twice the 2097152-byte limit, which leaves 1048576 bytes, so the rest fits in one
    // reply.
    const HttpReply last = Get("/api/media/file/big.flac", {"Range: bytes=4194304-"});
    EXPECT_EQ(last.body, big.substr(4194304));

    folder_.Write("data/media/empty.wav", "");
    // No range fits an empty file, yet the answer is 200 and not 416.
    const HttpReply empty = Get("/api/media/file/empty.wav", {"Range: bytes=0-10"});
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
}

TEST_F(MediaServingTest, NamesFromTheRequestNeverLeaveTheMediaFolder) {
    folder_.Write("secret.mp3", "outside the media folder");
    folder_.Write("data/secret.mp3", "outside the media folder");
    // One step up from the media folder lies data/secret.mp3 and two steps up secret.mp3, so both
    // depths are covered. The last name turns back into "../" steps if "../" is cut out just once.
    for (const std::string name : {"..%2Fsecret.mp3", "..%2F..%2Fsecret.mp3", "../../secret.mp3", "%2e%2e/secret.mp3",
                                   "..%5C..%5Csecret.mp3", "%2Ftmp%2Fsecret.mp3", "secret.mp3%00.txt", "x%00/../secret.mp3",
                                   "....//....//secret.mp3"}) {
        const HttpReply reply = Get("/api/media/file/" + name);
        EXPECT_EQ(reply.status, 404) << name;
        EXPECT_EQ(reply.body, R"({"ok":false,"error":"Audio file not found."})") << name;
    }
    // The same names delete nothing outside either.
    for (const std::string name : {"..%2F..%2Fsecret.mp3", "%2Ftmp%2Fsecret.mp3"}) {
        // Deleting a file that is not there also answers ok, so the reply proves nothing and the
        // files are read back below.
        EXPECT_EQ(HttpFetch(port_, "DELETE", "/api/media/file/" + name).body, R"({"ok":true})");
    }
    EXPECT_EQ(Post("/api/media/delete", R"({"fileName":"../../secret.mp3"})").body, R"({"ok":true})");
    EXPECT_EQ(folder_.Read("secret.mp3"), "outside the media folder");
    EXPECT_EQ(folder_.Read("data/secret.mp3"), "outside the media folder");

    // A name is reduced, not refused: "My Song.mp3" in a request means My_Song.mp3.
    folder_.Write("data/media/My_Song.mp3", "abc");
    EXPECT_EQ(Get("/api/media/file/My%20Song.MP3").body, "abc");
    // The folder part is dropped, the plus reads as a space, and a name without an extension still
    // finds the .mp3 file.
    EXPECT_EQ(Get("/api/media/file/sub%2FMy+Song").body, "abc");
}
