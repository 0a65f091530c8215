#include "collection/array_elements.h"

#include <array>

namespace collection {

namespace {

// The bytes that end a run of plain text inside a string, and outside one.
constexpr std::array<bool, 256> Marks(std::string_view bytes) {
    std::array<bool, 256> marks{};
    for (const char c : bytes) marks[static_cast<unsigned char>(c)] = true;
    return marks;
}
constexpr std::array<bool, 256> kStringMarks = Marks("\"\\");
constexpr std::array<bool, 256> kStructureMarks = Marks("\"{}[]");

size_t Skip(const char* data, size_t at, size_t size, const std::array<bool, 256>& marks) {
    while (at < size && !marks[static_cast<unsigned char>(data[at])]) ++at;
    return at;
}

}  // namespace

// Runs of plain text are skipped a byte-table look-up at a time; an element
// that lies within one chunk is handed over where it lies, and only one that
// spans chunks is gathered in a buffer.
bool ArrayElements::Write(std::string_view chunk) {
    const char* data = chunk.data();
    const size_t size = chunk.size();
    size_t start = 0;  // where the current object element begins in this chunk
    size_t i = 0;
    while (i < size && !failed_ && !closed_) {
        if (depth_ >= 2) {
            if (inString_) {
                if (escaped_) {
                    escaped_ = false;
                    ++i;
                    continue;
                }
                i = Skip(data, i, size, kStringMarks);
                if (i == size) break;
                if (data[i] == '\\') {
                    escaped_ = true;
                } else {
                    inString_ = false;
                    if (topString_) depth_ = 1;  // a string element has ended
                    topString_ = false;
                }
                ++i;
                continue;
            }
            i = Skip(data, i, size, kStructureMarks);
            if (i == size) break;
            const char c = data[i++];
            if (c == '"') inString_ = true;
            else if (c == '{' || c == '[') ++depth_;
            else if (--depth_ == 1 && inObject_) {
                if (element_.empty()) {
                    visit_(std::string_view(data + start, i - start));
                } else {
                    element_.append(data + start, i - start);
                    visit_(element_);
                    element_.clear();
                }
                inObject_ = false;
            }
            continue;
        }
        const char c = data[i++];
        if (static_cast<unsigned char>(c) <= ' ' || c == ',') continue;
        if (depth_ == 0) {
            failed_ = c != '[';
            depth_ = 1;
        } else if (c == ']') {
            closed_ = true;
        } else if (c == '{' || c == '[') {
            depth_ = 2;
            inObject_ = c == '{';
            start = i - 1;
        } else if (c == '"') {
            depth_ = 2;  // a string element: followed until it closes, then left behind
            inString_ = true;
            topString_ = true;
            inObject_ = false;
        }
    }
    if (inObject_ && !closed_ && !failed_) element_.append(data + start, size - start);
    return !failed_;
}

}  // namespace collection
