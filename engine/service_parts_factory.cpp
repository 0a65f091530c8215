#include "engine/service_parts_factory.h"

ServiceParts CreateServiceParts(const std::string&, uint16_t) {
    // The workspace and media routers are added here as they are built.
    return {};
}
