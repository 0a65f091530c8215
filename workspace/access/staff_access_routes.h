#pragma once

#include "workspace/core/workspace_route.h"

// Reading the staff access configuration, signing in and out, saving users and
// roles, and adding audit events.
RouteTable StaffAccessRoutes();
