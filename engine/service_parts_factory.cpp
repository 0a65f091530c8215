#include "engine/service_parts_factory.h"

#include "collection/collection_routes.h"
#include "media/media_manager.h"
#include "workspace/core/orvane_router.h"
#include "workspace/core/orvane_threads.h"

namespace {

constexpr char kAppSlug[] = "orvane-music";
constexpr char kAppTitle[] = "Orvane Music: Offline Player";

}  // namespace

ServiceParts CreateServiceParts(const std::string& baseFolder, uint16_t port) {
    ServiceParts parts;
    auto manager = std::make_unique<TOrvaneManager>(kAppSlug, kAppTitle, baseFolder, port, WorkspaceBackgroundSteps());
    manager->StartUpdateCheck();
    parts.workspace = std::make_unique<TOrvaneRouter>(std::move(manager));
    auto media = std::make_unique<TSharedMediaManager>(baseFolder);
    auto collection = std::make_unique<TCollectionService>(baseFolder);
    media->SetEvents(collection->EventsForMedia());
    parts.media = std::move(media);
    parts.collection = std::move(collection);
    return parts;
}
