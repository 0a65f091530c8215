#include "lib/zlib/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace {

// 15 window bits, plus 16 for the gzip header and trailer instead of zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kDefaultMemoryLevel = 8;
// zlib counts in unsigned int: longer inputs and outputs go through in pieces.
constexpr size_t kLargestPiece = UINT_MAX;

uInt PieceOf(size_t left) { return static_cast<uInt>(std::min(left, kLargestPiece)); }

}  // namespace

Status GzipCompress(std::string_view input, int level, std::string& output) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kDefaultMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return Status::Failure("Could not start compressing.");
    output.resize(deflateBound(&stream, static_cast<uLong>(input.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    size_t inputLeft = input.size();
    size_t outputLeft = output.size();
    int result = Z_OK;
    while (result == Z_OK) {
        const uInt inputPiece = PieceOf(inputLeft);
        const uInt outputPiece = PieceOf(outputLeft);
        stream.avail_in = inputPiece;
        stream.avail_out = outputPiece;
        result = deflate(&stream, inputPiece == inputLeft ? Z_FINISH : Z_NO_FLUSH);
        inputLeft -= inputPiece - stream.avail_in;
        outputLeft -= outputPiece - stream.avail_out;
    }
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        output.clear();
        return Status::Failure("Could not compress the answer.");
    }
    output.resize(output.size() - outputLeft);
    return Status::Success();
}

Status GzipDecompress(std::string_view input, std::string& output) {
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return Status::Failure("Could not start decompressing.");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    size_t inputLeft = input.size();
    output.clear();
    char buffer[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        const uInt inputPiece = PieceOf(inputLeft);
        stream.avail_in = inputPiece;
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        inputLeft -= inputPiece - stream.avail_in;
        output.append(buffer, sizeof buffer - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_out != 0) break;  // the input ended early
        if (result == Z_BUF_ERROR) result = Z_OK;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || inputLeft != 0) {
        output.clear();
        return Status::Failure("The data is not a whole gzip stream.");
    }
    return Status::Success();
}
