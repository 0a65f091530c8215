#pragma once

#include "workspace/core/request_gate.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TOrvaneManager;

// Where a sign-in token may travel in a request body: this member of a JSON object.
inline constexpr std::string_view kBodyTokenMember = "_orvToken";

// The staff access decision for one request: nothing when it may go on,
// otherwise the status and fixed answer that refuse it. With staff access off
// everything goes on; with it on, the member signed in by the request's token
// needs the right for what the request does. Reads the staff access document
// afresh (under the manager's Lock), so a save takes effect at once.
std::optional<GateRefusal> StaffAccessGate(TOrvaneManager& manager, std::string_view method, std::string_view path,
                                           std::string_view query, std::string_view body);

// The body with its sign-in token member taken out, when it carries one, so
// that no route stores a token; nothing when there is nothing to take out.
std::optional<std::string> BodyWithoutToken(std::string_view body);

// The gate the workspace router puts before every request.
std::unique_ptr<RequestGate> MakeStaffAccessGate(TOrvaneManager& manager);
