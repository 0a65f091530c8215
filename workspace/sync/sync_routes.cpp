#include "workspace/sync/sync_routes.h"

#include "lib/json/json_reader.h"
#include "workspace/sync/cloud_sync.h"
#include "workspace/sync/sync_transfer.h"

namespace {

WorkspaceAnswer Export(const RouteInput& input) { return ExportSyncState(input.manager); }

// Each action of the file is replayed with the rights of the member who sent it.
WorkspaceAnswer Import(const RouteInput& input) {
    return ImportSyncActions(input.manager, input.body, ReplayCaller{&input.gate, input.context.token});
}

WorkspaceAnswer CloudNow(const RouteInput& input) {
    return PushCloudSync(input.manager, GetString(input.body, "syncRoomCode"), GetString(input.body, "syncPasskey"));
}

// An import file may carry many saved states.
constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/sync/export", RouteRight::Export, Export, false},
    {"POST", "/api/orvane/sync/import", RouteRight::CreateOrEdit, Import, true, web::BodyKind::StateSave},
    {"POST", "/api/orvane/sync/cloud-now", RouteRight::CreateOrEdit, CloudNow, true},
};

}  // namespace

RouteTable SyncRoutes() { return kRoutes; }
