#pragma once

#include "music/service_parts.h"
#include "workspace/sync/sync_replay.h"

#include <boost/json/object.hpp>

class TOrvaneManager;

// The state handed out for another installation: identity, time and the whole state.
WorkspaceAnswer ExportSyncState(TOrvaneManager& manager);

// Replays the `actions` of an import file with the caller's rights. All or
// nothing: when one action is refused or gets no answer, the sections the
// earlier ones wrote are put back as they were and the import answers an error.
WorkspaceAnswer ImportSyncActions(TOrvaneManager& manager, const boost::json::object& body, const ReplayCaller& caller);
