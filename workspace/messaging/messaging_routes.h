#pragma once

#include "workspace/core/workspace_route.h"

// Bulk SMS and the messaging channels.
RouteTable MessagingRoutes();
