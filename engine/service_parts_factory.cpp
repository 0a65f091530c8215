#include "engine/service_parts_factory.h"

#include "media/media_manager.h"
#include "workspace/core/orvane_router.h"
#include "workspace/workspace_jobs.h"

namespace {

constexpr char kAppSlug[] = "orvane-music";
constexpr char kAppTitle[] = "Orvane Music: Offline Player";

}  // namespace

ServiceParts CreateServiceParts(const ProgramFolders& folders, uint16_t port) {
    ServiceParts parts;
    auto manager = std::make_unique<TOrvaneManager>(kAppSlug, kAppTitle, folders, port, EngineWorkspaceJobs());
    manager->StartUpdateCheck();
    parts.workspace = std::make_unique<TOrvaneRouter>(std::move(manager));
    parts.media = std::make_unique<TSharedMediaManager>(folders.written);
    return parts;
}
