#pragma once

#include "lib/http/content_coding.h"
#include "lib/http/http_message.h"

#include <string>
#include <string_view>

// Interface files may have compressed copies beside them, made when the interface
// is built: NAME.br (Brotli) and NAME.gz (gzip), each only where it is smaller.
struct EncodedFile {
    std::string path;        // the file to send: the copy, or the file itself
    ContentCoding coding = ContentCoding::Identity;
    bool varies = false;     // a copy exists, so the answer depends on Accept-Encoding
};

// The copy of `path` the request's Accept-Encoding prefers (Brotli before gzip),
// or `path` itself. A copy counts only when it is a regular file at least as new as
// `path`: one left from an older file would send the wrong content.
EncodedFile ChooseEncodedFile(const std::string& path, std::string_view acceptEncoding);

// "Content-Encoding" (unless identity) and "Vary: Accept-Encoding" (when the
// answer could have been encoded otherwise).
void AddCodingHeaders(std::vector<web::Header>& headers, ContentCoding coding, bool varies);

// ServeFile with the chosen copy for text types (other types are sent as they are).
// No byte ranges are offered on these answers.
void ServeInterfaceFile(const web::Request& request, web::Response& response, const std::string& path,
                        std::string_view contentType);
