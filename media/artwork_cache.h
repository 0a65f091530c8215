#pragma once

#include "lib/http/http_message.h"

#include <string>

// Artwork images fetched with curl and kept on disk, keyed by the MD5 of the
// address: "<key>.img" (the bytes), "<key>.ct" (the type) and "<key>.miss"
// (an address that gave no image, not asked again for six hours).
namespace media {

// GET /api/media/icon?url=...
void ServeIcon(const std::string& curlProgram, const std::string& iconCacheDir, const std::string& address,
               web::Response& response);

}  // namespace media
