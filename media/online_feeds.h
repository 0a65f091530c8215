#pragma once

#include "lib/http/http_message.h"
#include "platform/outbound_target.h"

#include <string>

// Online documents fetched with curl for the interface, and live streams
// handed back to the player as a redirect (their audio never passes the engine).
namespace media {

// GET /api/media/fetch?url=...: the document with a type told by its first character.
// Addresses and redirects the policy refuses are not fetched and fail as an unreachable feed does.
void FetchFeed(const std::string& curlProgram, const std::string& address, const OutboundPolicy& policy,
               web::Response& response);
// GET /api/media/stream?url=...: 302 to the address.
void RedirectStream(const std::string& address, web::Response& response);

}  // namespace media
