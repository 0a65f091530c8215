#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// Re-cuts text that arrives in pieces so that no piece ends inside a UTF-8
// character. The JSON parser the engine uses mishandles a character split
// between two of its writes (it reads and copies bytes past its own buffer), so
// every streaming reader sends its pieces through this first: the start of a
// character cut by a piece's end is held back and handed over together with
// the rest of that character from the next piece.
class Utf8PieceCutter {
public:
    using Write = std::function<bool(std::string_view)>;

    // Hands the piece on to `write` in at most two calls. False as soon as
    // `write` returns false, or when a character is broken off by a byte that
    // cannot continue it (invalid UTF-8, which no JSON text may hold).
    bool Feed(std::string_view piece, const Write& write);
    // At the end of the text: false when it ends inside a character.
    bool Finish();

private:
    char held_[4] = {};
    size_t heldSize_ = 0;
};
