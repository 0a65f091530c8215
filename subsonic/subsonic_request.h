#pragma once

#include "lib/http/http_message.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One call of the phone apps' protocol as it arrived: the method named by the
// path ("/rest/getAlbum" or "/rest/getAlbum.view") and every parameter of the
// query and of a form-encoded POST body, in order, repeated ones included.
namespace subsonic {

inline constexpr std::string_view kRestPrefix = "/rest/";

enum class Format { Xml, Json };

class Request {
public:
    // Reads the method from the raw path and the parameters from the query and,
    // for a form-encoded body, from the body.
    static Request Read(const web::Request& http);

    const std::string& Method() const { return method_; }
    Format AnswerFormat() const { return format_; }
    // The first value of the parameter; nothing when it is absent.
    std::optional<std::string> Param(std::string_view name) const;
    // The first value, or `fallback` when it is absent.
    std::string Text(std::string_view name, std::string_view fallback = {}) const;
    // Every value of a repeated parameter, in order.
    std::vector<std::string> All(std::string_view name) const;
    // A whole number parameter; `fallback` when absent; nothing when it is not a number.
    std::optional<int64_t> Number(std::string_view name, int64_t fallback) const;
    // Every value of a repeated whole number parameter; nothing when one is not a number.
    std::optional<std::vector<int64_t>> Numbers(std::string_view name) const;
    bool Flag(std::string_view name, bool fallback) const;

    const web::Request& Http() const { return *http_; }

private:
    const web::Request* http_ = nullptr;
    std::string method_;
    Format format_ = Format::Xml;
    std::vector<std::pair<std::string, std::string>> params_;
};

// "getAlbum" for "/rest/getAlbum.view"; "" when the path is not a method's.
std::string MethodOfPath(std::string_view rawPath);
// The pieces of "a=1&b=2&a=3", names and values percent-decoded ("+" a space).
void AppendFormParams(std::string_view text, std::vector<std::pair<std::string, std::string>>& params);

}  // namespace subsonic
