#include "lib/http/answer_compression.h"

#include "common/text.h"
#include "lib/http/content_coding.h"
#include "lib/zlib/gzip.h"

#include <array>
#include <new>

namespace {

// The fastest level: large answers are made anew for every request, so the time
// spent compressing counts against every one of them.
constexpr int kGzipLevel = 1;
constexpr std::array kOfferedCodings = {ContentCoding::Gzip};

bool IsJson(std::string_view contentType) {
    return StartsWithIgnoreCase(TrimView(contentType), "application/json");
}

}  // namespace

void CompressLargeJsonAnswer(const web::Request& request, web::Response& response) {
    if (response.file || response.stream || response.body.size() <= kCompressJsonAbove) return;
    if (!IsJson(response.HeaderValue("Content-Type")) || !response.HeaderValue("Content-Encoding").empty()) return;
    response.SetHeader("Vary", "Accept-Encoding");
    if (ChooseContentCoding(request.HeaderValue("Accept-Encoding"), kOfferedCodings) != ContentCoding::Gzip) return;
    std::string compressed;
    try {
        if (!GzipCompress(response.body, kGzipLevel, compressed).ok) return;
    } catch (const std::bad_alloc&) {
        return;  // no memory for the copy: the plain answer still goes out
    }
    response.body = std::move(compressed);
    response.SetHeader("Content-Encoding", "gzip");
}
