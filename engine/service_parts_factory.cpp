#include "engine/service_parts_factory.h"

#include "media/media_manager.h"

ServiceParts CreateServiceParts(const std::string& baseFolder, uint16_t) {
    // The workspace router is added here once it is built.
    ServiceParts parts;
    parts.media = std::make_unique<TSharedMediaManager>(baseFolder);
    return parts;
}
