#include "lib/zlib/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// 15 window bits, plus 16 for the gzip header and trailer instead of zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kRawWindowBits = -15;  // deflate data alone, for the pieces
constexpr int kDefaultMemoryLevel = 8;
constexpr size_t kWindowBytes = 32 * 1024;
// zlib counts in unsigned int: longer inputs and outputs go through in pieces.
constexpr size_t kLargestPiece = UINT_MAX;
// Inputs of at least two of these are compressed in pieces on several threads at once.
constexpr size_t kSmallestThreadPiece = 1024 * 1024;
constexpr unsigned kMostThreads = 4;

// A gzip header with no name and no time, so the same input always gives the same bytes.
constexpr unsigned char kGzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

uInt PieceOf(size_t left) { return static_cast<uInt>(std::min(left, kLargestPiece)); }

// One piece of the input, deflated on its own but primed with the 32 KiB before it,
// so the pieces together compress almost as well as one stream. Every piece but the
// last ends on a byte boundary (a sync flush), so the pieces join as they are.
struct Piece {
    std::string_view input;
    std::string_view before;  // the window of input ahead of this piece
    bool last = false;
    std::string output;
    uLong crc = 0;
    bool ok = false;
};

// Text such as JSON shrinks to well under a quarter, so the output starts there and grows
// when needed, rather than zero-filling room for the worst case.
bool Deflate(z_stream& stream, std::string_view input, int lastFlush, std::string& output) {
    output.resize(input.size() / 4 + 1024);
    size_t consumed = 0, written = 0;
    for (;;) {
        if (written == output.size()) output.resize(output.size() * 2);
        const uInt inputPiece = PieceOf(input.size() - consumed);
        const uInt outputPiece = PieceOf(output.size() - written);
        const bool lastInput = consumed + inputPiece == input.size();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
        stream.avail_in = inputPiece;
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
        stream.avail_out = outputPiece;
        const int result = deflate(&stream, lastInput ? lastFlush : Z_NO_FLUSH);
        consumed += inputPiece - stream.avail_in;
        written += outputPiece - stream.avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) return false;
        // A flush is complete once it left room in the output.
        if (lastInput && lastFlush != Z_FINISH && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    output.resize(written);
    return true;
}

uLong Crc32Of(std::string_view bytes) {
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < bytes.size();) {
        const uInt piece = PieceOf(bytes.size() - at);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), piece);
        at += piece;
    }
    return crc;
}

void CompressPiece(Piece& piece, int level) noexcept {
    try {
        z_stream stream{};
        if (deflateInit2(&stream, level, Z_DEFLATED, kRawWindowBits, kDefaultMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            return;
        if (!piece.before.empty())
            deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(piece.before.data()),
                                 static_cast<uInt>(piece.before.size()));
        piece.ok = Deflate(stream, piece.input, piece.last ? Z_FINISH : Z_SYNC_FLUSH, piece.output);
        deflateEnd(&stream);
        piece.crc = Crc32Of(piece.input);
    } catch (...) {
        piece.ok = false;  // out of memory: the whole compression fails
    }
}

std::vector<Piece> SplitIntoPieces(std::string_view input) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    const size_t count = std::clamp<size_t>(input.size() / kSmallestThreadPiece, 1, threads);
    const size_t size = input.size() / count;
    std::vector<Piece> pieces(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t start = i * size;
        pieces[i].input = input.substr(start, i + 1 == count ? std::string_view::npos : size);
        const size_t window = std::min(start, kWindowBytes);
        pieces[i].before = input.substr(start - window, window);
        pieces[i].last = i + 1 == count;
    }
    return pieces;
}

// The pieces after the first run on threads of their own; one that cannot start runs here.
void CompressPieces(std::vector<Piece>& pieces, int level) {
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < pieces.size(); ++i) {
        try {
            helpers.emplace_back(CompressPiece, std::ref(pieces[i]), level);
        } catch (const std::system_error&) {
            CompressPiece(pieces[i], level);
        }
    }
    CompressPiece(pieces[0], level);
    for (auto& helper : helpers) helper.join();
}

void AppendLittleEndian32(std::string& output, uLong value) {
    for (int shift = 0; shift < 32; shift += 8) output.push_back(static_cast<char>((value >> shift) & 0xff));
}

}  // namespace

Status GzipCompress(std::string_view input, int level, std::string& output) {
    std::vector<Piece> pieces = SplitIntoPieces(input);
    CompressPieces(pieces, level);
    output.clear();
    uLong crc = crc32(0, nullptr, 0);
    size_t total = sizeof kGzipHeader + 8;
    for (const Piece& piece : pieces) {
        if (!piece.ok) return Status::Failure("Could not compress the answer.");
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.input.size()));
        total += piece.output.size();
    }
    output.reserve(total);
    output.append(reinterpret_cast<const char*>(kGzipHeader), sizeof kGzipHeader);
    for (const Piece& piece : pieces) output += piece.output;
    AppendLittleEndian32(output, crc);
    AppendLittleEndian32(output, static_cast<uLong>(input.size() & 0xffffffffu));  // the length modulo 2^32
    return Status::Success();
}

Status GzipDecompress(std::string_view input, std::string& output) {
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return Status::Failure("Could not start decompressing.");
    output.resize(std::max<size_t>(input.size() * 4, 64 * 1024));  // grown as needed
    size_t consumed = 0, written = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        if (written == output.size()) output.resize(output.size() * 2);
        const uInt inputPiece = PieceOf(input.size() - consumed);
        const uInt outputPiece = PieceOf(output.size() - written);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
        stream.avail_in = inputPiece;
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + written);
        stream.avail_out = outputPiece;
        result = inflate(&stream, Z_NO_FLUSH);
        consumed += inputPiece - stream.avail_in;
        written += outputPiece - stream.avail_out;
        if (result == Z_BUF_ERROR && stream.avail_out == 0) result = Z_OK;  // only out of room
    }
    inflateEnd(&stream);
    output.resize(written);
    if (result != Z_STREAM_END || consumed != input.size()) {
        output.clear();
        return Status::Failure("The data is not a whole gzip stream.");
    }
    return Status::Success();
}
