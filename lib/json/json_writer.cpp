/*
 * Turns boost::json values into JSON text by appending to a caller's string. Write picks the form
 * by the value's kind and recurses through WriteObject and WriteArray, handing the depth down;
 * compact and indented output share this path and differ only in whitespace. Strings and member
 * names go through AppendJsonString, which copies plain runs in bulk with the help of a byte table
 * and stops only for bytes that need an escape or a UTF-8 check. Nothing is kept between calls
 * apart from constant tables.
 */
#include "lib/json/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>

namespace json = boost::json;

namespace {

// 0: copy as is; 1: needs an escape; 2: start of a multi-byte UTF-8 sequence (or an invalid byte).
constexpr std::array<unsigned char, 256> MakeByteClasses() {
    // Byte 0x7F stays in class 0, because JSON demands escapes only for the quote, the backslash
    // and bytes below 0x20.
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 0x20; ++c) classes[c] = 1;
    classes['"'] = 1;
    classes['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) classes[c] = 2;
    return classes;
}
constexpr auto kByteClasses = MakeByteClasses();

void AppendEscape(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
}

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is invalid.
size_t ValidUtf8Length(std::string_view text, size_t i) {
    // The cast matters where char is signed: 0xC3 would read as a negative number and miss the
    // ranges below.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    // These limits apply to the second byte alone; some leads narrow them. Leads 0xC0 and 0xC1
    // match no branch, as they could only spell ASCII in two bytes.
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Refuses overlong forms: E0 9F BF would spell U+07FF, which fits in two bytes.
        if (lead == 0xE0) min2 = 0xA0;
        if (lead == 0xED) max2 = 0x9F;  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) min2 = 0x90;
        // F4 90 80 80 would be U+110000, one past the last Unicode code point.
        if (lead == 0xF4) max2 = 0x8F;
    } else {
        return 0;
    }
    // Has to come before the checks below, which read up to length - 1 bytes past i.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < min2 || byte(i + 1) > max2) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

void AppendIndent(std::string& out, int depth) {
    out.push_back('\n');
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void Write(std::string& out, const json::value& value, bool indented, int depth);

void WriteObject(std::string& out, const json::object& object, bool indented, int depth) {
    // Without this early return, indented output would spread an empty object's braces over two
    // lines.
    if (object.empty()) {
        out += "{}";
        return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& member : object) {
        if (!first) out.push_back(',');
        first = false;
        if (indented) AppendIndent(out, depth + 1);
        AppendJsonString(out, member.key());
        out += indented ? ": " : ":";
        Write(out, member.value(), indented, depth + 1);
    }
    // The closing brace lines up with the line the object began on, one level left of its members.
    if (indented) AppendIndent(out, depth);
    out.push_back('}');
}

void WriteArray(std::string& out, const json::array& array, bool indented, int depth) {
    if (array.empty()) {
        out += "[]";
        return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& element : array) {
        if (!first) out.push_back(',');
        first = false;
        if (indented) AppendIndent(out, depth + 1);
        Write(out, element, indented, depth + 1);
    }
    if (indented) AppendIndent(out, depth);
    out.push_back(']');
}

template <class Integer>
void AppendInteger(std::string& out, Integer number) {
    // The longest 64-bit integer takes 20 characters, sign included, so the conversion always fits
    // and its error code needs no check.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, result.ptr);
}

void Write(std::string& out, const json::value& value, bool indented, int depth) {
    switch (value.kind()) {
        case json::kind::null: out += "null"; return;
        case json::kind::bool_: out += value.get_bool() ? "true" : "false"; return;
        // Integers keep their own path instead of going through double, which would lose digits
        // above 2^53.
        case json::kind::int64: AppendInteger(out, value.get_int64()); return;
        case json::kind::uint64: AppendInteger(out, value.get_uint64()); return;
        case json::kind::double_: AppendJsonNumber(out, value.get_double()); return;
        case json::kind::string: AppendJsonString(out, value.get_string()); return;
        case json::kind::array: WriteArray(out, value.get_array(), indented, depth); return;
        case json::kind::object: WriteObject(out, value.get_object(), indented, depth); return;
    }
}

}  // namespace

void AppendJsonNumber(std::string& out, double number) {
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    // Negative zero compares equal to 0 as well, so it loses its sign here.
    if (number == 0) {
        out.push_back('0');
        return;
    }
    char buffer[400];
    const double magnitude = std::fabs(number);
    const auto format = (magnitude >= 1e-7 && magnitude < 1e21) ? std::chars_format::fixed
                                                                 : std::chars_format::scientific;
    // With no precision given, to_chars picks the shortest digits in this format that read back as
    // the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, format);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t exponent = text.find('e');
    if (exponent == std::string_view::npos) {
        out.append(text);
        return;
    }
    // "1.5e-08" is written "1.5e-8", as browsers do.
    out.append(text.substr(0, exponent + 2));
    // The 'e' and the sign are already written. For "1.5e-08" the digits are "08" and shrink to
    // "8"; the "21" of "1e+21" stays whole.
    std::string_view digits = text.substr(exponent + 2);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    out.append(digits);
}

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    size_t i = 0;
    while (i < text.size()) {
        size_t run = i;
        while (run < text.size() && kByteClasses[static_cast<unsigned char>(text[run])] == 0) ++run;
        out.append(text.data() + i, run - i);
        i = run;
        // The run may have reached the end of the text, where there is no byte left to classify.
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (kByteClasses[c] == 1) {
            AppendEscape(out, c);
            ++i;
            continue;
        }
        const size_t length = ValidUtf8Length(text, i);
        if (length == 0) {
            // The three bytes are U+FFFD in UTF-8. Skipping a single input byte keeps whatever
            // follows: C3 41 becomes U+FFFD and then "A", while a cut-off E2 82 becomes two
            // U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.data() + i, length);
            i += length;
        }
    }
    out.push_back('"');
}

std::string JsonQuote(std::string_view text) {
    std::string out;
    // Room for the text and its two quotes; escapes and replacements can still make the string
    // grow.
    out.reserve(text.size() + 2);
    AppendJsonString(out, text);
    return out;
}

void AppendJson(std::string& out, const json::value& value) { Write(out, value, false, 0); }

std::string JsonText(const json::value& value) {
    std::string out;
    AppendJson(out, value);
    return out;
}

std::string JsonTextIndented(const json::value& value) {
    std::string out;
    Write(out, value, true, 0);
    return out;
}
