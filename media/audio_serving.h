#pragma once

#include "lib/http/http_message.h"

#include <cstdint>
#include <string>
#include <string_view>

// Serving audio files to the player, whole or as one byte range so it can seek.
namespace media {

// Largest range answered at once; players fetch long files as a series of ranges.
inline constexpr uint64_t kMaxRangeBytes = 2 * 1024 * 1024;

struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    uint64_t start = 0;
    uint64_t end = 0;  // inclusive
};

// Reads a Range header against a file of `size` bytes. Only the first range
// of a list counts; a suffix ("-500") counts from the end; the end is clamped
// to the file and the length to kMaxRangeBytes. Another unit, no header or an
// empty file mean the whole file.
ByteRange ResolveByteRange(std::string_view header, uint64_t size);

// Answers with the file, streamed from disk: 200 whole, 206 for a range, 416
// when the range lies outside the file, 404 when there is no such file.
void ServeAudioFile(const std::string& path, const web::Request& request, web::Response& response);

}  // namespace media
