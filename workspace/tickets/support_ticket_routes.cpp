/*
 * Binds three POST routes to the ticket functions. Support tickets and provider requests need the
 * create-or-edit right, while an error report needs none.
 */
#include "workspace/tickets/support_tickets.h"

#include "workspace/core/workspace_answers.h"

namespace {

WorkspaceAnswer Ticket(const RouteInput& input) { return JsonAnswer(CreateTicket(input.manager, input.body)); }

// ProviderRequest chooses its own HTTP status, so its answer is returned as it is; the other two
// handlers wrap JSON text.
WorkspaceAnswer NewProvider(const RouteInput& input) { return ProviderRequest(input.manager, input.body); }

WorkspaceAnswer ErrorReport(const RouteInput& input) { return JsonAnswer(ReportError(input.manager, input.body)); }

constexpr WorkspaceRoute kRoutes[] = {
    {"POST", "/api/orvane/support-ticket", RouteRight::CreateOrEdit, Ticket, true},
    {"POST", "/api/orvane/provider-request", RouteRight::CreateOrEdit, NewProvider, true},
    {"POST", "/api/orvane/error-report", RouteRight::None, ErrorReport, true},
};

}  // namespace

RouteTable SupportTicketRoutes() { return kRoutes; }
