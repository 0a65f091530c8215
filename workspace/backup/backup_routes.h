#pragma once

#include "workspace/core/workspace_route.h"

// The backup service's routes under "/api/orvane/backup/".
RouteTable BackupRoutes();
