#pragma once

#include "common/status.h"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

class TOrvaneManager;

// The staff access document ("orvane_rbac.json"): whether sign-in is required,
// the roles with their rights, the staff accounts and the audit log. Every
// function here runs while the caller holds the manager's Lock.

inline constexpr char kOwnerUserId[] = "usr-admin";
inline constexpr char kAdminRoleId[] = "admin";
inline constexpr size_t kAuditLogCap = 100;

// The eight rights a role or a user's own permissions grant, in stored order.
inline constexpr const char* kStaffActions[] = {"canCreate", "canEdit",  "canDelete",         "canExport",
                                                "canPrint",  "canViewFinancials", "canManageSettings", "canManageUsers"};

// Staff access off, the five built-in roles and the owner account without a PIN.
boost::json::object DefaultStaffAccess();
// The stored document, or the default when it is missing or broken.
boost::json::object LoadStaffAccess(TOrvaneManager& manager);
Status SaveStaffAccess(TOrvaneManager& manager, const boost::json::object& document);

// SHA-256 of a fixed label, the workspace slug, the user id and the PIN; "" for
// an empty PIN, which means the user has none.
std::string StaffPinHash(std::string_view slug, std::string_view userId, std::string_view pin);
// Compares a stored PIN hash with a computed one in time independent of where they differ.
bool StaffPinMatches(std::string_view storedHash, std::string_view computedHash);

// The first user whose id or user name equals the key (ASCII case ignored).
boost::json::object* FindStaffUser(boost::json::object& document, std::string_view key);
const boost::json::object* FindStaffUser(const boost::json::object& document, std::string_view key);
const boost::json::object* FindStaffRole(const boost::json::object& document, std::string_view roleId);
// The active user a sign-in token belongs to, or nothing.
const boost::json::object* SignedInUser(TOrvaneManager& manager, const boost::json::object& document,
                                        std::string_view token);

bool IsActiveUser(const boost::json::object& user);
bool HasStaffAction(const boost::json::object* document, const boost::json::object* user, std::string_view action);

// Puts an entry first in the audit log and keeps the newest 100.
void AddStaffAudit(boost::json::object& document, std::string_view actor, std::string_view event);

// A user as it may leave the engine: no PIN or PIN hash, and "hasPin" at the end.
boost::json::object PublicStaffUser(const boost::json::object& user);
// The document as the interface sees it, with the user signed in by `token`.
boost::json::object PublicStaffAccessView(TOrvaneManager& manager, const boost::json::object& document,
                                          std::string_view token);
std::string PublicStaffAccessJson(TOrvaneManager& manager, const boost::json::object& document,
                                  std::string_view token);
