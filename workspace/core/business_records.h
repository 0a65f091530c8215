#pragma once

#include "workspace/core/workspace_route.h"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

class TOrvaneManager;

// The business profile (free-form text members) and the customer list, kept
// for instant recall. Each operation holds the manager's Lock from load to answer.

// The stored profile, or an empty object.
boost::json::object LoadBusinessProfile(TOrvaneManager& manager);
// GET answers the profile; POST stores every member sent as trimmed text first.
WorkspaceAnswer BusinessProfile(TOrvaneManager& manager, std::string_view method, const boost::json::object& request);
// GET lists, DELETE (id from the query) or POST {action:"delete", id} removes,
// POST otherwise saves one customer (name required) and answers the new list.
// `action` is the body's action member as the request context read it.
WorkspaceAnswer Customers(TOrvaneManager& manager, std::string_view method, std::string_view query,
                          const boost::json::object& request, std::string_view action);

RouteTable BusinessRecordRoutes();
