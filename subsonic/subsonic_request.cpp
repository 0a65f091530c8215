/*
 * Turns an HTTP request into a method name, an answer format and an ordered list of decoded
 * parameters. Reading comes first and fills the list from the query and then from a form body; the
 * getters later search that list by exact name and convert on demand. A lookup for a single value
 * takes the first match, so a query parameter wins over one of the same name in the body.
 */
#include "subsonic/subsonic_request.h"

#include "common/text.h"
#include "common/url_codec.h"

#include <charconv>

namespace subsonic {

std::string MethodOfPath(std::string_view rawPath) {
    if (!StartsWith(rawPath, kRestPrefix)) return {};
    // Decoded before the suffix and slash checks, so "/rest/a%2Fb" is refused just like
    // "/rest/a/b".
    std::string method = PercentDecode(rawPath.substr(kRestPrefix.size()));
    if (method.ends_with(".view")) method.resize(method.size() - 5);
    if (method.find('/') != std::string::npos) return {};
    return method;
}

void AppendFormParams(std::string_view text, std::vector<std::pair<std::string, std::string>>& params) {
    while (!text.empty()) {
        const size_t end = text.find('&');
        const std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (piece.empty()) continue;
        // Split at the first '=' alone: "a=b=c" gives "a" and "b=c", while a bare "a" gets an
        // empty value.
        const size_t equals = piece.find('=');
        std::string name = PercentDecode(piece.substr(0, equals));
        if (name.empty()) continue;
        params.emplace_back(std::move(name),
                            equals == std::string_view::npos ? std::string() : PercentDecode(piece.substr(equals + 1)));
    }
}

namespace {

bool IsFormBody(const web::Request& http) {
    const std::string type = ToLowerAscii(TrimView(http.HeaderValue("Content-Type")));
    // A prefix test, since the header may go on with "; charset=UTF-8".
    return StartsWith(type, "application/x-www-form-urlencoded");
}

}  // namespace

Request Request::Read(const web::Request& http) {
    Request request;
    // Just the address is kept, so `http` must outlive the returned Request.
    request.http_ = &http;
    request.method_ = MethodOfPath(http.path);
    AppendFormParams(http.query, request.params_);
    if (ToUpperAscii(http.method) == "POST" && IsFormBody(http)) AppendFormParams(http.body, request.params_);
    // Needs the parameters read above; an absent or unknown "f" means XML.
    request.format_ = ToLowerAscii(Trim(request.Text("f"))) == "json" ? Format::Json : Format::Xml;
    return request;
}

std::optional<std::string> Request::Param(std::string_view name) const {
    for (const auto& [key, value] : params_)
        if (key == name) return value;
    return std::nullopt;
}

std::string Request::Text(std::string_view name, std::string_view fallback) const {
    auto value = Param(name);
    return value ? std::move(*value) : std::string(fallback);
}

std::vector<std::string> Request::All(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : params_)
        if (key == name) values.push_back(value);
    return values;
}

namespace {

// The whole number the trimmed text is; nothing for anything else.
std::optional<int64_t> WholeNumber(std::string_view value) {
    const std::string text = Trim(value);
    int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check refuses "12abc", where parsing stops after 12; a number beyond 64 bits fails
    // through `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

std::optional<int64_t> Request::Number(std::string_view name, int64_t fallback) const {
    const auto value = Param(name);
    if (!value || TrimView(*value).empty()) return fallback;
    return WholeNumber(*value);
}

std::optional<std::vector<int64_t>> Request::Numbers(std::string_view name) const {
    std::vector<int64_t> numbers;
    for (const std::string& value : All(name)) {
        // A blank value fails here and voids the whole list, while Number answers a blank with its
        // fallback.
        const auto number = WholeNumber(value);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

bool Request::Flag(std::string_view name, bool fallback) const {
    const auto value = Param(name);
    if (!value) return fallback;
    const std::string text = ToLowerAscii(Trim(*value));
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return fallback;
}

}  // namespace subsonic
