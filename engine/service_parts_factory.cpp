/*
 * Builds the workspace, media, collection and phone-app services and wires them to each other
 * before handing them over in one ServiceParts. The order matters: objects that others refer to
 * are made first, and references to them are taken before ownership moves.
 */
#include "engine/service_parts_factory.h"

#include "collection/collection_routes.h"
#include "media/media_manager.h"
#include "subsonic/subsonic_service.h"
#include "workspace/access/staff_gate.h"
#include "workspace/core/orvane_router.h"
#include "workspace/workspace_jobs.h"
#include "workspace/workspace_routes.h"

namespace {

constexpr char kAppSlug[] = "orvane-music";
constexpr char kAppTitle[] = "Orvane Music: Offline Player";

}  // namespace

ServiceParts CreateServiceParts(const ProgramFolders& folders, uint16_t port) {
    ServiceParts parts;
    auto manager = std::make_unique<TOrvaneManager>(kAppSlug, kAppTitle, folders, port, EngineWorkspaceJobs());
    manager->StartUpdateCheck();
    // Moving the unique_ptr leaves the manager at the same address, so this reference still works
    // for the phone service below.
    TOrvaneManager& workspaceManager = *manager;
    auto gate = MakeStaffAccessGate(*manager);
    parts.workspace = std::make_unique<TOrvaneRouter>(std::move(manager), EngineRouteTables(), std::move(gate));
    auto media = std::make_unique<TSharedMediaManager>(folders.written);
    auto collection = std::make_unique<TCollectionService>(folders.written);
    media->SetEvents(collection->EventsForMedia());
    // Must come before media is moved from, since media.get() would then be null.
    parts.phoneApps = std::make_unique<TSubsonicService>(workspaceManager, collection->Index(), media.get());
    parts.media = std::move(media);
    parts.collection = std::move(collection);
    return parts;
}
