#pragma once

#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <string_view>

class TOrvaneManager;

// The staff access endpoints. Each loads the staff access document under the
// manager's Lock, changes its own copy and saves it when it changed.

// GET: the public view for the token in the query ("_orv_tok", else "token").
WorkspaceAnswer StaffAccessConfig(TOrvaneManager& manager, std::string_view query);
// POST {userId|username, pin}: a new token and the signed-in user.
WorkspaceAnswer StaffSignIn(TOrvaneManager& manager, const boost::json::object& body);
// POST {token}: always {"ok":true}.
WorkspaceAnswer StaffSignOut(TOrvaneManager& manager, const boost::json::object& body);
// POST {token|adminPin, enabled, requireLoginOnStart, autoLockMinutes, roles, users, auditNote}.
WorkspaceAnswer StaffAccessSave(TOrvaneManager& manager, const boost::json::object& body);
// POST {event, actor, token}: one audit log entry.
WorkspaceAnswer StaffAuditEvent(TOrvaneManager& manager, const boost::json::object& body);
