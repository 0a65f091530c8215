#include "lib/json/utf8_pieces.h"

#include <algorithm>

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes the character starting with `lead` takes; 1 for ASCII and stray bytes.
size_t CharacterLength(char lead) {
    const auto c = static_cast<unsigned char>(lead);
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// How many bytes at the end of the piece start a character the piece does not finish.
size_t UnfinishedTail(std::string_view piece) {
    for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
        const char c = piece[piece.size() - back];
        if (IsContinuation(c)) continue;
        return CharacterLength(c) > back ? back : 0;
    }
    return 0;
}

}  // namespace

bool Utf8PieceCutter::Feed(std::string_view piece, const Write& write) {
    if (heldSize_ > 0) {
        const size_t needed = CharacterLength(held_[0]) - heldSize_;
        size_t taken = 0;
        while (taken < needed && taken < piece.size() && IsContinuation(piece[taken])) ++taken;
        std::copy_n(piece.data(), taken, held_ + heldSize_);
        heldSize_ += taken;
        piece.remove_prefix(taken);
        if (taken < needed) {
            if (!piece.empty()) return false;  // broken off by another byte
            return true;                       // wait for the next piece
        }
        const std::string_view character(held_, heldSize_);
        heldSize_ = 0;
        if (!write(character)) return false;
    }
    const size_t tail = UnfinishedTail(piece);
    std::copy_n(piece.data() + piece.size() - tail, tail, held_);
    heldSize_ = tail;
    piece.remove_suffix(tail);
    return piece.empty() || write(piece);
}

bool Utf8PieceCutter::Finish() { return heldSize_ == 0; }
