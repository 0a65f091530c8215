/*
 * Adapts the staff access endpoints to the router: each small handler takes from RouteInput the
 * part its endpoint needs, and the table ties that handler to a method and path.
 */
#include "workspace/access/staff_access_routes.h"

#include "workspace/access/staff_sign_in.h"

namespace {

WorkspaceAnswer Config(const RouteInput& input) { return StaffAccessConfig(input.manager, input.request.query); }
WorkspaceAnswer SignIn(const RouteInput& input) { return StaffSignIn(input.manager, input.body); }
WorkspaceAnswer SignOut(const RouteInput& input) { return StaffSignOut(input.manager, input.body); }
WorkspaceAnswer Save(const RouteInput& input) { return StaffAccessSave(input.manager, input.body); }
WorkspaceAnswer Audit(const RouteInput& input) { return StaffAuditEvent(input.manager, input.body); }

// These rows need no right, so the gate passes them before it looks for a token. Signing in would
// be impossible otherwise, and StaffAccessSave checks its caller itself.
constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/rbac/config", RouteRight::None, Config, false},
    {"POST", "/api/orvane/rbac/login", RouteRight::None, SignIn, true},
    {"POST", "/api/orvane/rbac/logout", RouteRight::None, SignOut, true},
    {"POST", "/api/orvane/rbac/save", RouteRight::None, Save, true},
    {"POST", "/api/orvane/rbac/audit", RouteRight::None, Audit, true},
};

}  // namespace

RouteTable StaffAccessRoutes() { return kRoutes; }
