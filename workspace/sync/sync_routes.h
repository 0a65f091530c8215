#pragma once

#include "workspace/core/workspace_route.h"

// Export, import and the cloud push under "/api/orvane/sync/" (the ping is a core route).
RouteTable SyncRoutes();
