#include "workspace/core/business_records.h"

namespace {

WorkspaceAnswer Profile(const RouteInput& input) {
    return BusinessProfile(input.manager, input.request.method, input.body);
}

WorkspaceAnswer CustomerList(const RouteInput& input) {
    return Customers(input.manager, input.request.method, input.request.query, input.body);
}

constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/business-profile", Profile, false},
    {"POST", "/api/orvane/business-profile", Profile, true},
    {"GET", "/api/orvane/customers", CustomerList, false},
    {"DELETE", "/api/orvane/customers", CustomerList, false},
    {"POST", "/api/orvane/customers", CustomerList, true},
};

}  // namespace

RouteTable BusinessRecordRoutes() { return kRoutes; }
