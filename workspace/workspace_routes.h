#pragma once

#include "workspace/core/route_tables.h"

// The route tables of the engine's workspace services. A service joins the
// workspace by adding its table here; no other service's file changes.
RouteTables EngineRouteTables();
