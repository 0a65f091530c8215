/*
 * Picks, for a text file, between the file itself and a compressed sibling, and sends the pick
 * with headers that describe it. ServeInterfaceFile gets a path, a coding and a vary flag from
 * ChooseEncodedFile, passes the path to ServeFile, and adds the coding headers last, once the
 * outcome is known. The disk is checked again for each text answer.
 */
#include "lib/http/precompressed_file.h"

#include "common/text.h"
#include "lib/http/reply.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {

std::optional<struct stat> RegularFileInfo(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info;
}

// Nanoseconds decide only when the seconds are equal, and identical times count as not older: 100
// s 5 ns is older than 100 s 7 ns, while 101 s 0 ns is newer.
bool NotOlder(const struct stat& copy, const struct stat& original) {
    if (copy.st_mtim.tv_sec != original.st_mtim.tv_sec) return copy.st_mtim.tv_sec > original.st_mtim.tv_sec;
    return copy.st_mtim.tv_nsec >= original.st_mtim.tv_nsec;
}

// Text compresses; images (SVG aside), fonts and audio are compressed already or gain little.
bool IsTextType(std::string_view contentType) {
    for (const std::string_view prefix : {"text/", "application/javascript", "application/json", "image/svg+xml"})
        if (StartsWithIgnoreCase(contentType, prefix)) return true;
    return false;
}

}  // namespace

EncodedFile ChooseEncodedFile(const std::string& path, std::string_view acceptEncoding) {
    EncodedFile chosen{path, ContentCoding::Identity, false};
    const auto original = RegularFileInfo(path);
    // Without a regular original there is nothing to compare a copy with, so a leftover copy is
    // not served alone.
    if (!original) return chosen;
    const auto usable = [&](const std::string& copy) {
        const auto info = RegularFileInfo(copy);
        return info && NotOlder(*info, *original);
    };
    const std::string brotli = path + ".br";
    const std::string gzip = path + ".gz";
    const bool hasBrotli = usable(brotli);
    const bool hasGzip = usable(gzip);
    if (!hasBrotli && !hasGzip) return chosen;
    // Set before the coding is chosen, so that a client who gets the plain file still receives
    // Vary and a shared cache does not reuse that answer for everyone.
    chosen.varies = true;
    std::vector<ContentCoding> offered;
    if (hasBrotli) offered.push_back(ContentCoding::Brotli);
    if (hasGzip) offered.push_back(ContentCoding::Gzip);
    const ContentCoding coding = ChooseContentCoding(acceptEncoding, offered);
    if (coding == ContentCoding::Brotli) chosen.path = brotli;
    if (coding == ContentCoding::Gzip) chosen.path = gzip;
    chosen.coding = coding;
    return chosen;
}

void AddCodingHeaders(std::vector<web::Header>& headers, ContentCoding coding, bool varies) {
    if (coding != ContentCoding::Identity) headers.push_back({"Content-Encoding", std::string(ContentCodingName(coding))});
    if (varies) headers.push_back({"Vary", "Accept-Encoding"});
}

void ServeInterfaceFile(const web::Request& request, web::Response& response, const std::string& path,
                        std::string_view contentType) {
    if (!IsTextType(contentType)) return ServeFile(response, path, contentType);
    const EncodedFile chosen = ChooseEncodedFile(path, request.HeaderValue("Accept-Encoding"));
    ServeFile(response, chosen.path, contentType);
    // A file that cannot be opened leaves response.file empty, and the plain 404 text must not
    // claim a content coding.
    if (response.file) AddCodingHeaders(response.headers, chosen.coding, chosen.varies);
}
