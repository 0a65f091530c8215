#pragma once

#include "workspace/core/workspace_route.h"

// POST "/api/orvane/check-update" and "/api/orvane/restart-update".
RouteTable UpdateRoutes();
