#pragma once

#include "workspace/core/workspace_route.h"

// Printer and modem scan, printing and the cash drawer.
RouteTable HardwareRoutes();
