#pragma once

#include "workspace/core/workspace_route.h"

// The workspace info service: the info answer, the LAN ping, the browser launcher and
// the integration settings.
RouteTable InfoRoutes();
