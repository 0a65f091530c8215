#pragma once

#include "lib/http/http_message.h"
#include "platform/outbound_target.h"

#include <string>

// Artwork images fetched with curl and kept on disk, keyed by the MD5 of the
// address: "<key>.img" (the bytes), "<key>.ct" (the type) and "<key>.miss"
// (an address that gave no image, not asked again for six hours).
namespace media {

// GET /api/media/icon?url=...
// An address the policy refuses answers 404 without touching the cache, so a
// refusal neither serves an image cached for this computer's own user nor
// marks the address as missing for them.
void ServeIcon(const std::string& curlProgram, const std::string& iconCacheDir, const std::string& address,
               const OutboundPolicy& policy, web::Response& response);

}  // namespace media
