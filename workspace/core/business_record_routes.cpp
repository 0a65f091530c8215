/*
 * Ties the business profile and customer paths to two small adapters that unpack the route input,
 * and states the right each method requires.
 */
#include "workspace/core/business_records.h"

namespace {

WorkspaceAnswer Profile(const RouteInput& input) {
    return BusinessProfile(input.manager, input.request.method, input.body);
}

WorkspaceAnswer CustomerList(const RouteInput& input) {
    return Customers(input.manager, input.request.method, input.request.query, input.body, input.context.action);
}

// Reading and saving share a handler but not a right. A POST to customers may also delete, so its
// right depends on the action.
constexpr WorkspaceRoute kRoutes[] = {
    {"GET", "/api/orvane/business-profile", RouteRight::View, Profile, false},
    {"POST", "/api/orvane/business-profile", RouteRight::ManageSettings, Profile, true},
    {"GET", "/api/orvane/customers", RouteRight::View, CustomerList, false},
    {"DELETE", "/api/orvane/customers", RouteRight::Delete, CustomerList, false},
    {"POST", "/api/orvane/customers", RouteRight::CreateOrEditOrDeleteByAction, CustomerList, true},
};

}  // namespace

RouteTable BusinessRecordRoutes() { return kRoutes; }
