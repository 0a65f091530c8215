#include "collection/array_elements.h"

namespace collection {

bool ArrayElements::Write(std::string_view chunk) {
    for (size_t i = 0; i < chunk.size() && !failed_ && !closed_; ++i) {
        const char c = chunk[i];
        if (depth_ >= 2) {
            if (inObject_) element_.push_back(c);
            if (inString_) {
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '"') {
                    inString_ = false;
                    if (topString_) depth_ = 1;  // a string element has ended
                    topString_ = false;
                }
                continue;
            }
            if (c == '"') inString_ = true;
            else if (c == '{' || c == '[') ++depth_;
            else if ((c == '}' || c == ']') && --depth_ == 1 && inObject_) {
                visit_(element_);
                element_.clear();
                inObject_ = false;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) <= ' ' || c == ',') continue;
        if (depth_ == 0) {
            failed_ = c != '[';
            depth_ = 1;
        } else if (c == ']') {
            closed_ = true;
        } else if (c == '{' || c == '[') {
            depth_ = 2;
            inObject_ = c == '{';
            if (inObject_) element_.assign(1, c);
        } else if (c == '"') {
            depth_ = 2;  // a string element: followed until it closes, then left behind
            inString_ = true;
            topString_ = true;
            inObject_ = false;
        }
    }
    return !failed_;
}

}  // namespace collection
