#pragma once

#include "workspace/core/orvane_manager.h"

// The periodic work of the engine's workspace services, in the order the
// background cycle runs it: support tickets not yet sent, the team cloud sync,
// then the update check; and the backup schedule on every tick.
WorkspaceJobs EngineWorkspaceJobs();
