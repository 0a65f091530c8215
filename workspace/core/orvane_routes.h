#pragma once

#include "workspace/core/workspace_route.h"

// The workspace's own small routes: info, LAN ping, the browser launcher and
// the integration settings.
RouteTable CoreRoutes();
