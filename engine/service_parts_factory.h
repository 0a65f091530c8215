#pragma once

#include "music/service_parts.h"
#include "platform/program_paths.h"

#include <cstdint>
#include <string>

// Builds the routers that plug in front of the player API (workspace, media, collection)
// for the engine in `folders`, configured for `port`.
ServiceParts CreateServiceParts(const ProgramFolders& folders, uint16_t port);
