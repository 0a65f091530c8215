#pragma once

#include "workspace/core/request_gate.h"

#include <memory>
#include <optional>

class TOrvaneManager;

// The staff access decision for one request: nothing when it may go on,
// otherwise the status and fixed answer that refuse it. With staff access off
// everything goes on; with it on, the member signed in by the context's token
// needs the right the route's row declares. Reads the staff access document
// afresh (under the manager's Lock, while nothing is parsed), so a save takes
// effect at once.
std::optional<GateRefusal> StaffAccessGate(TOrvaneManager& manager, const RequestContext& context);

// The gate the workspace router puts before every request.
std::unique_ptr<RequestGate> MakeStaffAccessGate(TOrvaneManager& manager);
