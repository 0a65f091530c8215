#pragma once

#include "workspace/core/workspace_route.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>
#include <vector>

class TOrvaneManager;

// Support tickets, requests for a new messaging provider and error reports,
// sent to the product web service. Tickets are also kept, newest first, in
// "orvane_tickets.json"; those not delivered are sent again by the background cycle.

// Sends and stores one ticket; {"ok":true,"synced":…,"ticketRef":…} or a validation message.
std::string CreateTicket(TOrvaneManager& manager, const boost::json::object& request);
// Sends every stored ticket not yet synced and marks those that went through.
void SyncPendingTickets(TOrvaneManager& manager);
// Marks, for each delivered ticket, one stored unsynced entry equal to it in
// every member: reference, creation time and content.
void MarkDeliveredTickets(boost::json::array& stored, const std::vector<boost::json::object>& delivered);
// A ticket asking for a provider the workspace does not support yet.
WorkspaceAnswer ProviderRequest(TOrvaneManager& manager, const boost::json::object& request);
// Passes an error the interface met on to the publisher; the report is not kept.
std::string ReportError(TOrvaneManager& manager, const boost::json::object& request);

RouteTable SupportTicketRoutes();
