#pragma once

#include "music/service_parts.h"

#include <cstdint>
#include <string>

// Builds the routers that plug in front of the player API (workspace, media, collection)
// for the engine at `baseFolder`, configured for `port`.
ServiceParts CreateServiceParts(const std::string& baseFolder, uint16_t port);
