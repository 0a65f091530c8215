/*
 * Looks up and edits headers by name in any case, opens files as response bodies and names status
 * codes. A FileSource owns its descriptor from construction until its destructor closes it, so the
 * response that holds it must outlive the sending. Header look-ups return views into the stored
 * strings, which changing or removing the header invalidates.
 */
#include "lib/http/http_message.h"

#include "common/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace web {

std::string_view Request::HeaderValue(std::string_view name) const {
    for (const auto& header : headers)
        if (EqualsIgnoreCase(header.name, name)) return header.value;
    return {};
}

// Tells a header sent with an empty value from one that is absent; HeaderValue gives an empty view
// for both.
bool Request::HasHeader(std::string_view name) const {
    for (const auto& header : headers)
        if (EqualsIgnoreCase(header.name, name)) return true;
    return false;
}

FileSource::~FileSource() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::unique_ptr<FileSource> FileSource::OpenRange(const std::string& path, uint64_t offset, uint64_t length) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    // Opening a directory for reading also succeeds, so the type is checked on the open
    // descriptor, which must be closed here because no FileSource owns it yet.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    return std::make_unique<FileSource>(descriptor, offset, length);
}

std::unique_ptr<FileSource> FileSource::OpenWhole(const std::string& path) {
    auto source = OpenRange(path, 0, 0);
    if (!source) return nullptr;
    struct stat info {};
    ::fstat(source->Descriptor(), &info);
    // The size comes from the open descriptor, so it belongs to this file even when the path is
    // replaced meanwhile.
    source->length_ = static_cast<uint64_t>(info.st_size);
    return source;
}

void Response::SetHeader(std::string_view name, std::string_view value) {
    for (auto& header : headers) {
        if (EqualsIgnoreCase(header.name, name)) {
            // Only the value changes: the first spelling of the name stays.
            header.value = std::string(value);
            return;
        }
    }
    headers.push_back({std::string(name), std::string(value)});
}

std::string_view Response::HeaderValue(std::string_view name) const {
    for (const auto& header : headers)
        if (EqualsIgnoreCase(header.name, name)) return header.value;
    return {};
}

void Response::Clear() {
    status = 200;
    headers.clear();
    body.clear();
    // Destroys the FileSource, which closes its descriptor.
    file.reset();
    stream = nullptr;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 416: return "Range Not Satisfiable";
        case 422: return "Unprocessable Entity";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        // Codes not listed above, such as 418, still get a non-empty phrase.
        default: return "Status";
    }
}

}  // namespace web
