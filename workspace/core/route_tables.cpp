#include "workspace/core/route_tables.h"

#include "workspace/access/staff_access_routes.h"
#include "workspace/backup/backup_routes.h"
#include "workspace/core/business_records.h"
#include "workspace/core/notifications.h"
#include "workspace/core/orvane_routes.h"
#include "workspace/core/support_tickets.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/core/workspace_route.h"
#include "workspace/messaging/messaging_routes.h"
#include "workspace/net/update_routes.h"
#include "workspace/sync/sync_routes.h"
#include "workspace/hardware/hardware_routes.h"
#include "workspace/payments/payment_routes.h"

namespace {

// The tables the router walks, one per service. A service joins the workspace
// by adding its table here; no other service's file changes.
using TableFunction = RouteTable (*)();
constexpr TableFunction kTables[] = {
    CoreRoutes, StaffAccessRoutes, NotificationRoutes, BusinessRecordRoutes, SupportTicketRoutes,
    MessagingRoutes,
    UpdateRoutes,
    SyncRoutes,
    HardwareRoutes,
    PaymentRoutes,
    BackupRoutes,
};

const WorkspaceRoute* FindRoute(std::string_view method, std::string_view path) {
    for (const TableFunction table : kTables)
        for (const WorkspaceRoute& route : table())
            if (route.method == method && route.path == path) return &route;
    return nullptr;
}

}  // namespace

WorkspaceAnswer AnswerWorkspaceRoute(TOrvaneManager& manager, RequestGate& gate, const RequestContext& context) {
    const web::Request& request = context.request;
    const WorkspaceRoute* route = FindRoute(request.method, request.path);
    if (!route) return JsonErrorAnswer("Requested action is not available.", 404);
    static const boost::json::object kNoBody;
    return route->handler({manager, request, route->readsBody ? context.body : kNoBody, context, gate});
}

std::optional<RouteRule> WorkspaceRouteRule(std::string_view method, std::string_view path) {
    if (const WorkspaceRoute* route = FindRoute(method, path)) return RouteRule{route->right, route->readsBody};
    return std::nullopt;
}

std::vector<DeclaredRoute> WorkspaceRoutes() {
    std::vector<DeclaredRoute> rows;
    for (const TableFunction table : kTables)
        for (const WorkspaceRoute& route : table()) rows.push_back({route.method, route.path, route.right});
    return rows;
}

std::optional<web::BodyKind> WorkspaceBodyLimit(std::string_view method, std::string_view path) {
    if (const WorkspaceRoute* route = FindRoute(method, path)) return route->bodyLimit;
    return std::nullopt;
}
