/*
 * Maps the hardware paths to the scan, print and cash drawer functions; each handler only passes
 * on the parts of RouteInput its function needs.
 */
#include "workspace/hardware/hardware_routes.h"

#include "workspace/core/workspace_answers.h"
#include "workspace/hardware/hardware_scan.h"
#include "workspace/hardware/print_job.h"

namespace {

WorkspaceAnswer Scan(const RouteInput& input) { return JsonAnswer(HardwareScan(input.manager)); }

WorkspaceAnswer Print(const RouteInput& input) { return PrintJob(input.manager, input.body); }

WorkspaceAnswer CashDrawer(const RouteInput& input) { return OpenCashDrawer(input.manager, input.body); }

// The last column must be true for a handler that uses input.body, or RouteTables::Answer gives it
// an empty object.
constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/hardware/scan", RouteRight::SignIn, Scan, false},
    {"POST", "/api/orvane/hardware/scan", RouteRight::SignIn, Scan, false},
    {"POST", "/api/orvane/hardware/print", RouteRight::CreateOrEdit, Print, true},
    {"POST", "/api/orvane/hardware/cash-drawer", RouteRight::CreateOrEdit, CashDrawer, true},
};

}  // namespace

RouteTable HardwareRoutes() { return kRoutes; }
