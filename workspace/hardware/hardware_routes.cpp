#include "workspace/hardware/hardware_routes.h"

#include "workspace/core/workspace_answers.h"
#include "workspace/hardware/hardware_scan.h"
#include "workspace/hardware/print_job.h"

namespace {

WorkspaceAnswer Scan(const RouteInput& input) { return JsonAnswer(HardwareScan(input.manager)); }

WorkspaceAnswer Print(const RouteInput& input) { return PrintJob(input.manager, input.body); }

WorkspaceAnswer CashDrawer(const RouteInput& input) { return OpenCashDrawer(input.manager, input.body); }

constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/hardware/scan", Scan, false},
    {"POST", "/api/orvane/hardware/scan", Scan, false},
    {"POST", "/api/orvane/hardware/print", Print, true},
    {"POST", "/api/orvane/hardware/cash-drawer", CashDrawer, true},
};

}  // namespace

RouteTable HardwareRoutes() { return kRoutes; }
