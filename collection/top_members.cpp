/*
 * Scans one JSON object's text from left to right with a Cursor and copies out the values of
 * wanted names. ReadTopMembers loops over name, colon and value, picks the way to read a value by
 * its first character, and returns false as soon as a step fails. Strings and words stay views
 * into the text until they are copied; the JSON parser is called only for wanted strings that hold
 * escapes.
 */
#include "collection/top_members.h"

#include "lib/json/json_reader.h"

#include <cstring>

namespace collection {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool AtEnd() { return SkipSpace() == text_.size(); }
    // '\0' stands for the end of the text; no caller asks Take for it, so a Take at the end fails.
    char Peek() { return SkipSpace() < text_.size() ? text_[at_] : '\0'; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }

    // A string's text between its quotes as written, and whether it holds an escape.
    bool String(std::string_view& raw, bool& escaped) {
        if (!Take('"')) return false;
        const size_t begin = at_;
        escaped = false;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                raw = text_.substr(begin, at_ - begin);
                ++at_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            // The backslash and the character after it are stepped over together, so an escaped
            // quote does not end the string. Whether the escape is valid is left to the parser in
            // Decoded.
            if (c == '\\') {
                escaped = true;
                ++at_;
            }
            ++at_;
        }
        return false;
    }

    // A number, true, false or null as written.
    bool Word(std::string_view& raw) {
        // strchr also matches the terminator of its list, hence the separate test for '\0' in the
        // loop.
        const size_t begin = SkipSpace();
        while (at_ < text_.size() && text_[at_] != '\0' && std::strchr("0123456789+-.eEtruefalsn", text_[at_])) ++at_;
        raw = text_.substr(begin, at_ - begin);
        return !raw.empty();
    }

    // An object or array, its strings followed so their brackets do not count.
    bool SkipNested() {
        // For {"a":[1,"]"]} the depth runs 1, 2, 1, 0; the bracket in quotes is consumed by
        // String.
        int depth = 0;
        SkipSpace();
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                std::string_view raw;
                bool escaped = false;
                if (!String(raw, escaped)) return false;
                continue;
            }
            ++at_;
            if (c == '{' || c == '[') ++depth;
            else if ((c == '}' || c == ']') && --depth == 0) return true;
        }
        return false;
    }

private:
    size_t SkipSpace() {
        while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
        return at_;
    }
    std::string_view text_;
    size_t at_ = 0;
};

// The text of a string value, its escapes decoded by the JSON parser.
bool Decoded(std::string_view raw, bool escaped, std::string& out) {
    if (!escaped) {
        out.assign(raw);
        return true;
    }
    std::string quoted;
    quoted.reserve(raw.size() + 2);
    quoted.append(1, '"').append(raw).append(1, '"');
    const auto value = ParseJson(quoted);
    if (!value || !value->is_string()) return false;
    out.assign(value->get_string().data(), value->get_string().size());
    return true;
}

}  // namespace

bool ReadTopMembers(std::string_view text, const std::vector<std::string>& names, std::vector<std::string>& values) {
    // Clears what an earlier call left, so a missing member reads as empty.
    values.assign(names.size(), std::string());
    Cursor cursor(text);
    if (!cursor.Take('{')) return false;
    if (cursor.Take('}')) return cursor.AtEnd();
    for (;;) {
        std::string_view name;
        bool escapedName = false;
        if (!cursor.String(name, escapedName) || escapedName || !cursor.Take(':')) return false;
        // An index equal to names.size() means unwanted: the value is still walked over but not
        // stored. If names holds a name twice, only its first place is filled.
        size_t wanted = 0;
        while (wanted < names.size() && names[wanted] != name) ++wanted;
        std::string* value = wanted < names.size() ? &values[wanted] : nullptr;
        const char next = cursor.Peek();
        if (next == '"') {
            std::string_view raw;
            bool escaped = false;
            if (!cursor.String(raw, escaped)) return false;
            if (value && !Decoded(raw, escaped, *value)) return false;
        } else if (next == '{' || next == '[') {
            if (!cursor.SkipNested()) return false;
            // An earlier member of the same name may have filled this, and the last one counts.
            if (value) value->clear();
        } else {
            std::string_view raw;
            if (!cursor.Word(raw)) return false;
            if (value) value->assign(raw == "null" ? std::string_view() : raw);
        }
        // After a comma the loop demands a name, so a trailing comma fails in String.
        if (cursor.Take(',')) continue;
        return cursor.Take('}') && cursor.AtEnd();
    }
}

}  // namespace collection
