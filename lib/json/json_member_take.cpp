/*
 * Removes a named member from a JSON object's text in two passes. First the parser drives
 * MemberWatch, which proves the whole text valid and decodes the last value under the name; then
 * RemoveMembers walks the raw text with ObjectWalk, notes the spans to keep, and Compact slides
 * them together. The order matters: ObjectWalk does hardly any bounds checks and relies on the
 * first pass having accepted the text.
 */
#include "lib/json/json_member_take.h"

#include "lib/json/json_reader.h"

#include <boost/json/basic_parser_impl.hpp>

#include <cstring>
#include <limits>
#include <vector>

namespace {

namespace json = boost::json;
using boost::system::error_code;

// Checks the text as the engine's parser reads it and watches the top-level
// members named `name`, with their names and string values already decoded.
class MemberWatch {
public:
    // Size limits are lifted here, so only the nesting depth from EngineParseOptions bounds the
    // text.
    static constexpr size_t max_object_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_array_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_key_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_string_size = std::numeric_limits<size_t>::max();

    MemberWatch(std::string_view name, size_t longestText) : name_(name), longest_(longestText) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return Open(true); }
    bool on_object_end(size_t, error_code&) { return Close(); }
    bool on_array_begin(error_code&) { return Open(false); }
    bool on_array_end(size_t, error_code&) { return Close(); }
    bool on_key_part(json::string_view part, size_t, error_code&) { return AddKey(part); }
    bool on_key(json::string_view part, size_t, error_code&) {
        AddKey(part);
        // Depth 1 means directly inside the root, so a nested member of the same name is not
        // watched. A repeated name starts over, which leaves the last value standing.
        watching_ = depth_ == 1 && key_ == name_;
        if (watching_) {
            found_ = true;
            value_.reset();
            inString_ = false;
        }
        key_.clear();
        return true;
    }
    bool on_string_part(json::string_view part, size_t, error_code&) { return AddString(part, false); }
    bool on_string(json::string_view part, size_t, error_code&) { return AddString(part, true); }
    bool on_number_part(json::string_view, error_code&) { return true; }
    bool on_int64(int64_t, json::string_view, error_code&) { return OtherValue(); }
    bool on_uint64(uint64_t, json::string_view, error_code&) { return OtherValue(); }
    bool on_double(double, json::string_view, error_code&) { return OtherValue(); }
    bool on_bool(bool, error_code&) { return OtherValue(); }
    bool on_null(error_code&) { return OtherValue(); }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

    bool RootIsObject() const { return rootIsObject_; }
    bool Found() const { return found_; }
    TakenMember Taken() const { return TakenMember{value_}; }

private:
    // OtherValue must run before the depth grows: it acts only at depth 1, where a container that
    // is the watched member's value ends the watch and leaves no text.
    bool Open(bool isObject) {
        if (depth_ == 0) rootIsObject_ = isObject;
        else OtherValue();
        ++depth_;
        return true;
    }
    bool Close() {
        --depth_;
        return true;
    }
    // With a name of 4 bytes at most 5 bytes of a key are kept, which is enough to make the
    // comparison fail.
    bool AddKey(json::string_view part) {
        // Only whether the name equals `name` matters: a longer one is cut short.
        if (depth_ == 1 && key_.size() <= name_.size())
            key_.append(part.data(), std::min(part.size(), name_.size() + 1 - key_.size()));
        return true;
    }
    bool AddString(json::string_view part, bool last) {
        if (depth_ != 1 || !watching_) return true;
        if (!inString_) {
            pending_.clear();
            tooLong_ = false;
            inString_ = true;
        }
        // The buffer never grows past longest_, however long the string; a part that does not fit
        // marks the whole string as too long, and value_ then stays empty from the reset in
        // on_key.
        if (pending_.size() + part.size() > longest_) tooLong_ = true;
        else pending_.append(part.data(), part.size());
        if (last) {
            if (!tooLong_) value_ = pending_;
            inString_ = false;
            watching_ = false;
        }
        return true;
    }
    bool OtherValue() {
        if (depth_ == 1 && watching_) {
            value_.reset();
            watching_ = false;
        }
        return true;
    }

    std::string_view name_;
    size_t longest_;
    int depth_ = 0;
    bool rootIsObject_ = false;
    bool found_ = false;
    bool watching_ = false;
    bool inString_ = false;
    bool tooLong_ = false;
    std::string key_;
    std::string pending_;
    std::optional<std::string> value_;
};

// Walks a text already known to be one valid JSON object.
class ObjectWalk {
public:
    explicit ObjectWalk(std::string_view text) : text_(text) {}

    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    char Peek() const { return text_[at_]; }
    void Step() { ++at_; }
    size_t At() const { return at_; }

    // From an opening quote to just past the closing one.
    void SkipString() {
        ++at_;
        for (;;) {
            const size_t stop = text_.find_first_of("\"\\", at_);
            at_ = stop + 1;
            if (text_[stop] == '"') return;
            ++at_;  // the escaped character
        }
    }
    void SkipValue() {
        const char first = text_[at_];
        if (first == '"') return SkipString();
        if (first == '{' || first == '[') return SkipNested();
        while (at_ < text_.size() && std::strchr(",}] \t\r\n", text_[at_]) == nullptr) ++at_;
    }

private:
    // Braces and brackets share one counter because valid text closes them in matching order;
    // strings are skipped whole so that a brace inside one is not counted.
    void SkipNested() {
        int depth = 0;
        do {
            const char c = text_[at_];
            if (c == '"') {
                SkipString();
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            else if (c == '}' || c == ']') --depth;
            ++at_;
        } while (depth > 0);
    }

    std::string_view text_;
    size_t at_ = 0;
};

struct Span {
    size_t begin = 0;
    size_t end = 0;
};

// Whether a member name, as written between its quotes, reads as `name`.
bool NameReads(std::string_view quoted, std::string_view name) {
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner == name;
    if (inner.size() > name.size() * 6) return false;  // longer than the name with every character escaped
    const auto decoded = ParseJson(quoted);
    return decoded && decoded->is_string() && std::string_view(decoded->get_string()) == name;
}

// Rewrites the object in place with only the members outside `dropped`.
void Compact(std::string& text, size_t open, size_t close, const std::vector<Span>& kept) {
    // Each span moves left or stays, so a later span is never overwritten before it is read;
    // memmove is needed because source and target may overlap. Removing b from {"a":1,"b":2,"c":3}
    // keeps spans 1 to 6 and 13 to 18, moves the second to 7 and ends with 13 bytes.
    size_t write = open + 1;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) text[write++] = ',';
        const size_t length = kept[i].end - kept[i].begin;
        std::memmove(text.data() + write, text.data() + kept[i].begin, length);
        write += length;
    }
    text[write++] = '}';
    // Whatever follows the closing brace, which can only be white space here, is kept.
    const size_t rest = text.size() - (close + 1);
    std::memmove(text.data() + write, text.data() + close + 1, rest);
    text.resize(write + rest);
}

void RemoveMembers(std::string& text, std::string_view name) {
    ObjectWalk walk(text);
    walk.SkipSpace();
    const size_t open = walk.At();
    walk.Step();
    // Offsets into text stay valid through the loop because nothing is written until Compact.
    std::vector<Span> kept;
    for (;;) {
        walk.SkipSpace();
        if (walk.Peek() == '}') break;
        const size_t begin = walk.At();
        walk.SkipString();
        const std::string_view key = std::string_view(text).substr(begin, walk.At() - begin);
        walk.SkipSpace();
        walk.Step();  // ':'
        walk.SkipSpace();
        walk.SkipValue();
        if (!NameReads(key, name)) kept.push_back({begin, walk.At()});
        walk.SkipSpace();
        if (walk.Peek() == '}') break;
        walk.Step();  // ','
    }
    Compact(text, open, walk.At(), kept);
}

}  // namespace

std::optional<TakenMember> TakeOutTopMember(std::string& text, std::string_view name, size_t longestText) {
    json::basic_parser<MemberWatch> parser(EngineParseOptions(), name, longestText);
    error_code ec;
    // The false argument says that no more text follows, so an incomplete object is an error.
    const size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec || used != text.size()) return std::nullopt;
    const MemberWatch& watch = parser.handler();
    if (!watch.RootIsObject() || !watch.Found()) return std::nullopt;
    // The watch keeps its own decoded value, so changing the text now does not affect what Taken
    // returns.
    RemoveMembers(text, name);
    return watch.Taken();
}
