/*
 * Turns an audio file and an optional Range header into a whole, partial or unsatisfiable answer.
 * ServeAudioFile opens the file and takes the size from it, ResolveByteRange turns header and size
 * into a kind with inclusive bounds, and the kind decides status and headers. The open file then
 * goes to the response, narrowed first for a partial answer, while the body stays empty.
 */
#include "media/audio_serving.h"

#include "lib/http/reply.h"
#include "common/text.h"
#include "media/media_names.h"
#include "platform/file_io.h"

#include <charconv>
#include <optional>

namespace media {

namespace {

// The whole text has to be one number that fits: "12x", "+5", an empty text and an overflow all
// give nullopt.
std::optional<int64_t> ParseInt64(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void SetCommonHeaders(web::Response& response, const std::string& path) {
    response.SetHeader("Content-Type", AudioMimeType(path));
    response.SetHeader("Accept-Ranges", "bytes");
    response.SetHeader("Cache-Control", "no-cache");
    response.SetHeader("Connection", "close");
}

}  // namespace

ByteRange ResolveByteRange(std::string_view header, uint64_t fileSize) {
    if (fileSize == 0 || !StartsWithIgnoreCase(header, "bytes=")) return {};
    std::string_view spec = TrimView(header.substr(6));
    spec = spec.substr(0, spec.find(','));

    // Signed, so that the subtraction and the comparisons below work on one type with the parsed
    // numbers.
    const auto size = static_cast<int64_t>(fileSize);
    int64_t start = 0;
    int64_t end = size - 1;
    // For 1000 bytes, "200-299" gives 200 to 299 and "200-" gives 200 to 999. A part that cannot
    // be parsed keeps its default, the start or the end of the file.
    if (const size_t dash = spec.find('-'); dash != std::string_view::npos) {
        const std::string_view first = TrimView(spec.substr(0, dash));
        const std::string_view last = TrimView(spec.substr(dash + 1));
        if (!first.empty()) {
            start = ParseInt64(first).value_or(0);
            if (!last.empty()) end = ParseInt64(last).value_or(size - 1);
        } else if (!last.empty()) {
            const int64_t suffix = ParseInt64(last).value_or(0);
            // For 1000 bytes, "-300" starts at 700 and "-5000" at 0. "-0" starts at 1000, past the
            // last byte, which the check below turns into Unsatisfiable.
            start = suffix <= 0 ? size : (suffix >= size ? 0 : size - suffix);
        }
    }
    if (start < 0) start = 0;
    if (end >= size) end = size - 1;
    if (end < start) return {ByteRange::Kind::Unsatisfiable, 0, 0};
    // "bytes=0-" on a 5000000-byte file ends at 2097151; the player sees this in Content-Range and
    // asks for the rest.
    if (static_cast<uint64_t>(end - start) + 1 > kMaxRangeBytes) end = start + static_cast<int64_t>(kMaxRangeBytes) - 1;
    return {ByteRange::Kind::Partial, static_cast<uint64_t>(start), static_cast<uint64_t>(end)};
}

void ServeAudioFile(const std::string& path, const web::Request& request, web::Response& response) {
    if (!FileExists(path)) return SendJsonError(response, "Audio file not found.", 404);
    auto file = web::FileSource::OpenWhole(path);
    if (!file) return SendJsonError(response, "Could not open that audio file.", 500);
    const uint64_t size = file->Length();
    const ByteRange range = ResolveByteRange(request.HeaderValue("Range"), size);
    const std::string total = std::to_string(size);

    response.body.clear();
    switch (range.kind) {
        case ByteRange::Kind::Unsatisfiable:
            response.status = 416;
            response.SetHeader("Content-Range", "bytes */" + total);
            response.SetHeader("Connection", "close");
            return;
        case ByteRange::Kind::Partial:
            response.status = 206;
            SetCommonHeaders(response, path);
            response.SetHeader("Content-Range",
                               "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) + "/" + total);
            // The end is inclusive, so the length needs the 1: bytes 500 to 999 are 500 bytes.
            file->Narrow(range.start, range.end - range.start + 1);
            break;
        case ByteRange::Kind::Whole:
            response.status = 200;
            SetCommonHeaders(response, path);
            break;
    }
    response.file = std::move(file);
}

}  // namespace media
