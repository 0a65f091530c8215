/*
 * Follows an HTTP answer from the client's `Accept-Encoding` header to compressed bytes and back.
 * `ChooseContentCoding` picks a coding from the header, `CompressLargeJsonAnswer` applies gzip to
 * eligible answers, and the gzip functions are checked by round trips. The helpers build requests,
 * answers and bodies of known size, so each case can change one condition at a time.
 */
#include "lib/http/answer_compression.h"
#include "lib/http/content_coding.h"
#include "lib/zlib/gzip.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

// The order matters: between codings rated equally, the one listed first wins.
constexpr std::array kBrotliThenGzip = {ContentCoding::Brotli, ContentCoding::Gzip};
constexpr std::array kGzipOnly = {ContentCoding::Gzip};

// Large, and as repetitive as a catalogue.
std::string LargeJson(size_t size) {
    // Gives exactly `size` bytes. A record has 37 characters, so the loop stops short of the end,
    // spaces fill up to `size - 1` and the bracket takes the last byte. The threshold cases depend
    // on this precision.
    std::string text = "[";
    while (text.size() + 40 < size) text += R"({"id":"trk-000001","title":"Golden"},)";
    text.resize(size - 1, ' ');
    return text + "]";
}

// Bytes that do not compress, so the output outgrows the room first set aside for it.
std::string Noise(size_t size) {
    // The fixed seed produces the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

web::Response JsonAnswer(std::string body) {
    web::Response response;
    response.SetHeader("Content-Type", "application/json; charset=utf-8");
    response.body = std::move(body);
    return response;
}

// An empty argument leaves the header out altogether, which is how a client that says nothing
// about codings is represented.
web::Request Accepting(std::string acceptEncoding) {
    web::Request request;
    request.method = "GET";
    if (!acceptEncoding.empty()) request.headers.push_back({"Accept-Encoding", std::move(acceptEncoding)});
    return request;
}

}  // namespace

TEST(ContentCoding, TheHeaderRatesEachCodingAndTheBestAcceptedWins) {
    // A coding without `q` rates 1, and `q=0` refuses it. For `br;q=0.5, gzip;q=0.8`, gzip wins
    // with 0.8 against 0.5. `identity` competes if it is named: against `gzip;q=0.5` it wins with
    // 1, but rated 0.5 itself it loses to plain `gzip`. Unknown names such as `gzipped` match
    // nothing, so names are compared whole.
    const struct {
        const char* header;
        ContentCoding expected;
    } cases[] = {
        {"", ContentCoding::Identity},
        {"gzip, deflate, br, zstd", ContentCoding::Brotli},  // what Chromium sends: ties go to Brotli
        {"gzip, deflate", ContentCoding::Gzip},
        {"GZIP", ContentCoding::Gzip},
        {"x-gzip", ContentCoding::Gzip},
        {"br;q=0, gzip", ContentCoding::Gzip},
        {"br;q=0.5, gzip;q=0.8", ContentCoding::Gzip},
        {"br ; Q=0.9 , gzip;q=0.2", ContentCoding::Brotli},
        {"gzip;q=0, br;q=0", ContentCoding::Identity},
        {"gzip;q=0.000", ContentCoding::Identity},
        {"identity", ContentCoding::Identity},
        {"deflate", ContentCoding::Identity},
        {"*", ContentCoding::Brotli},
        {"*;q=0", ContentCoding::Identity},
        {"*, br;q=0", ContentCoding::Gzip},      // a coding named outright outweighs "*"
        {"br;q=0, *", ContentCoding::Gzip},
        {"gzip;q=0.5, identity", ContentCoding::Identity},  // identity rated higher by name
        {"gzip, identity;q=0.5", ContentCoding::Gzip},
        {"gzip;q=abc", ContentCoding::Identity},  // a malformed rating refuses
        {"gzip;q=1.5", ContentCoding::Identity},
        {"gzip;level=1", ContentCoding::Gzip},    // other parameters are ignored
        {",, gzip ,", ContentCoding::Gzip},
        {"brotli, gzipped", ContentCoding::Identity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseContentCoding(c.header, kBrotliThenGzip), c.expected) << '"' << c.header << '"';
    // The client's wishes are limited by what is offered: Brotli is ignored where just gzip is
    // available, and with nothing in common the answer stays plain.
    EXPECT_EQ(ChooseContentCoding("br, gzip", kGzipOnly), ContentCoding::Gzip);
    EXPECT_EQ(ChooseContentCoding("br", kGzipOnly), ContentCoding::Identity);
}

TEST(AnswerCompression, LargeJsonIsGzippedWhenAcceptedAndDecodesToTheSameBytes) {
    const std::string plain = LargeJson(200 * 1024);
    web::Response answer = JsonAnswer(plain);
    // The client accepts Brotli as well, but this step produces gzip.
    CompressLargeJsonAnswer(Accepting("gzip, deflate, br"), answer);
    EXPECT_EQ(answer.HeaderValue("Content-Encoding"), "gzip");
    EXPECT_EQ(answer.HeaderValue("Vary"), "Accept-Encoding");
    // The plain body has 204,800 bytes, so the compressed one must stay below 51,200.
    EXPECT_LT(answer.body.size(), plain.size() / 4);
    std::string decoded;
    ASSERT_TRUE(GzipDecompress(answer.body, decoded).ok);
    EXPECT_EQ(decoded, plain);
}

TEST(AnswerCompression, OnlyInMemoryJsonAboveTheThresholdIsCompressed) {
    // `Vary` depends on size and type, not on the outcome. An answer that would have been
    // compressed for another client carries it even when sent plain, so that a cache does not hand
    // one client's form to another. Small answers, other types and answers that already have an
    // encoding get no `Vary` here.
    const struct {
        const char* what;
        size_t size;
        const char* contentType;
        const char* acceptEncoding;
        const char* existingEncoding;
        const char* encoding;  // Content-Encoding after the step
        const char* vary;
    } cases[] = {
        {"at the threshold", kCompressJsonAbove, "application/json", "gzip", "", "", ""},
        {"one byte over", kCompressJsonAbove + 1, "application/json", "gzip", "", "gzip", "Accept-Encoding"},
        {"gzip refused", 100000, "application/json", "gzip;q=0, br", "", "", "Accept-Encoding"},
        {"no header", 100000, "application/json; charset=utf-8", "", "", "", "Accept-Encoding"},
        {"other type", 100000, "text/plain", "gzip", "", "", ""},
        {"audio", 100000, "audio/mpeg", "gzip", "", "", ""},
        {"already encoded", 100000, "application/json", "gzip", "br", "br", ""},
    };
    for (const auto& c : cases) {
        const std::string plain = LargeJson(c.size);
        web::Response answer = JsonAnswer(plain);
        answer.SetHeader("Content-Type", c.contentType);
        // An empty field in the table means the header is not set.
        if (*c.existingEncoding) answer.SetHeader("Content-Encoding", c.existingEncoding);
        CompressLargeJsonAnswer(Accepting(c.acceptEncoding), answer);
        EXPECT_EQ(answer.HeaderValue("Content-Encoding"), c.encoding) << c.what;
        EXPECT_EQ(answer.HeaderValue("Vary"), c.vary) << c.what;
        // Wherever this step did not compress, the body must be untouched byte for byte. That
        // includes the answer already marked `br`.
        if (std::string_view(c.encoding) != "gzip") {
            EXPECT_EQ(answer.body, plain) << c.what;
        }
    }
}

TEST(AnswerCompression, StreamedAndFileAnswersAreLeftAlone) {
    web::Response streamed = JsonAnswer(LargeJson(100000));
    // The body is large JSON and gzip is accepted, so the stream alone can be the reason for
    // leaving the answer as it is. The function does nothing because it is not needed here.
    streamed.stream = [](web::StreamWriter&) {};
    CompressLargeJsonAnswer(Accepting("gzip"), streamed);
    EXPECT_EQ(streamed.HeaderValue("Content-Encoding"), "");

    web::Response fromFile = JsonAnswer(LargeJson(100000));
    // On Linux this path is the running test program itself, a file sure to exist without
    // preparing one.
    fromFile.file = web::FileSource::OpenWhole("/proc/self/exe");
    ASSERT_TRUE(fromFile.file);
    CompressLargeJsonAnswer(Accepting("gzip"), fromFile);
    EXPECT_EQ(fromFile.HeaderValue("Content-Encoding"), "");
}

// Several MiB go through in pieces on several threads where the machine has them.
TEST(Gzip, RoundTripsAndRefusesDamagedStreams) {
    // Covers nothing at all, a single byte, 3 MiB that shrink well and 3 MiB that hardly shrink.
    for (const std::string& plain : {std::string(), std::string("x"), LargeJson(3 * 1024 * 1024), Noise(3 * 1024 * 1024)}) {
        std::string compressed, decoded;
        ASSERT_TRUE(GzipCompress(plain, 1, compressed).ok);
        ASSERT_TRUE(GzipDecompress(compressed, decoded).ok);
        EXPECT_EQ(decoded, plain);
        // Damage is tried on the large inputs. Half a stream lacks its end, and bytes after a
        // complete stream count as damage too instead of being ignored.
        if (plain.size() > 100) {
            std::string cut;
            EXPECT_FALSE(GzipDecompress(compressed.substr(0, compressed.size() / 2), cut).ok);
            EXPECT_FALSE(GzipDecompress(compressed + "extra", cut).ok);
        }
    }
    std::string decoded;
    EXPECT_FALSE(GzipDecompress("not gzip at all", decoded).ok);
}
