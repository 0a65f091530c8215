#include "workspace/access/staff_access.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/crypto/digest.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"

namespace {

namespace json = boost::json;

// Names the PIN hashing scheme and its version; stored hashes are valid only with it.
constexpr std::string_view kPinHashLabel = "ORVSTAFFv01|";
static_assert(kPinHashLabel.size() == 12);

struct BuiltInRole {
    const char* id;
    const char* name;
    const char* description;
    bool fullAccess;
    std::initializer_list<const char*> views;
    std::initializer_list<const char*> tabs;
    const char* actions;  // one letter per right in kStaffActions order: y or n
};

const BuiltInRole kBuiltInRoles[] = {
    {"admin", "Owner / Administrator",
     "Full unrestricted access to every screen, financial report, user management, backups & settings.", true, {"*"},
     {"*"}, "yyyyyyyy"},
    {"manager", "Branch / Shift Manager",
     "Operational oversight, daily reports, stock & staff workflows; cannot delete backups or manage admin accounts.",
     false, {"*"}, {"customers", "hardware", "backups", "updates", "support", "about"}, "yynyyynn"},
    {"cashier", "Cashier / Front Desk",
     "Counter operations, sales, collections, check-ins & receipts. Hides financial reports, payouts & settings.",
     false, {"__preset_frontdesk__"}, {"customers", "hardware"}, "ynnnynnn"},
    {"accountant", "Accountant / Auditor",
     "Financial oversight, reconciliation, reports & exports. Cannot alter system settings or delete records.", false,
     {"__preset_finance__"}, {"customers", "backups", "about"}, "nnnyyynn"},
    {"viewer", "Read-Only Viewer",
     "Inspect assigned screens only. All create, edit, delete, refund & settings actions are blocked.", false, {"0"},
     {}, "nnnnynnn"},
};

json::array Strings(std::initializer_list<const char*> values) {
    json::array array;
    for (const char* value : values) array.emplace_back(value);
    return array;
}

json::object Actions(std::string_view letters) {
    json::object actions;
    for (size_t i = 0; i < std::size(kStaffActions); ++i) actions[kStaffActions[i]] = letters[i] == 'y';
    return actions;
}

json::object RoleObject(const BuiltInRole& role) {
    return json::object{{"id", role.id},
                        {"name", role.name},
                        {"description", role.description},
                        {"isSystem", true},
                        {"fullAccess", role.fullAccess},
                        {"allowedViews", Strings(role.views)},
                        {"allowedSuiteTabs", Strings(role.tabs)},
                        {"actions", Actions(role.actions)}};
}

json::object OwnerAccount() {
    return json::object{{"id", kOwnerUserId},
                        {"name", "Admin / Owner"},
                        {"username", "admin"},
                        {"roleId", kAdminRoleId},
                        {"pinHash", ""},
                        {"active", true},
                        {"useCustomPermissions", false},
                        {"allowedViews", Strings({"*"})},
                        {"allowedSuiteTabs", Strings({"*"})},
                        {"actions", Actions("yyyyyyyy")},
                        {"createdAt", LocalNow()}};
}

bool StringMemberEqualsIgnoreCase(const json::object& object, std::string_view key, std::string_view wanted) {
    const auto text = StringMember(object, key);
    return text && EqualsIgnoreCase(*text, wanted);
}

const json::object* FindUserIn(const json::object& document, std::string_view key) {
    const std::string wanted = Trim(key);
    const json::array* users = GetArray(document, "users");
    if (wanted.empty() || !users) return nullptr;
    for (const json::value& element : *users) {
        const json::object* user = element.if_object();
        if (!user) continue;
        if (StringMemberEqualsIgnoreCase(*user, "id", wanted) || StringMemberEqualsIgnoreCase(*user, "username", wanted))
            return user;
    }
    return nullptr;
}

}  // namespace

json::object DefaultStaffAccess() {
    json::array roles;
    for (const BuiltInRole& role : kBuiltInRoles) roles.emplace_back(RoleObject(role));
    return json::object{{"enabled", false},          {"requireLoginOnStart", false},
                        {"autoLockMinutes", 0},      {"roles", std::move(roles)},
                        {"users", json::array{OwnerAccount()}}, {"auditLog", json::array()}};
}

json::object LoadStaffAccess(TOrvaneManager& manager) {
    std::lock_guard guard(manager.Lock);
    json::value document = manager.LoadDocument(manager.DataPath(kRbacDocument), DocumentKind::Object,
                                                [] { return json::value(DefaultStaffAccess()); });
    return std::move(document.as_object());
}

Status SaveStaffAccess(TOrvaneManager& manager, const json::object& document) {
    return manager.SaveDocument(manager.DataPath(kRbacDocument), document);
}

std::string StaffPinHash(std::string_view slug, std::string_view userId, std::string_view pin) {
    const std::string trimmedPin = Trim(pin);
    if (trimmedPin.empty()) return {};
    std::string text(kPinHashLabel);
    text.append(slug).append("|").append(Trim(userId)).append("|").append(trimmedPin);
    return Sha256Hex(text);
}

bool StaffPinMatches(std::string_view storedHash, std::string_view computedHash) {
    return HexDigestEquals(storedHash, computedHash);
}

json::object* FindStaffUser(json::object& document, std::string_view key) {
    return const_cast<json::object*>(FindUserIn(document, key));
}

const json::object* FindStaffUser(const json::object& document, std::string_view key) {
    return FindUserIn(document, key);
}

const json::object* FindStaffRole(const json::object& document, std::string_view roleId) {
    const std::string wanted = Trim(roleId);
    const json::array* roles = GetArray(document, "roles");
    if (wanted.empty() || !roles) return nullptr;
    for (const json::value& element : *roles) {
        const json::object* role = element.if_object();
        if (role && StringMemberEqualsIgnoreCase(*role, "id", wanted)) return role;
    }
    return nullptr;
}

const json::object* SignedInUser(TOrvaneManager& manager, const json::object& document, std::string_view token) {
    const std::string userId = manager.Sessions.UserOf(token);
    if (userId.empty()) return nullptr;
    const json::object* user = FindStaffUser(document, userId);
    return user && IsActiveUser(*user) ? user : nullptr;
}

bool IsActiveUser(const json::object& user) { return GetBool(user, "active", true); }

bool HasStaffAction(const json::object* document, const json::object* user, std::string_view action) {
    if (!document || !user || !IsActiveUser(*user)) return false;
    const std::string roleId = GetString(*user, "roleId");
    const json::object* role = FindStaffRole(*document, roleId);
    if (role && GetBool(*role, "fullAccess", false)) return true;
    if (EqualsIgnoreCase(roleId, kAdminRoleId)) return true;
    const json::object* own = GetObject(*user, "actions");
    if (GetBool(*user, "useCustomPermissions", false) && own) return GetBool(*own, action, false);
    const json::object* roleActions = role ? GetObject(*role, "actions") : nullptr;
    return roleActions && GetBool(*roleActions, action, false);
}

void AddStaffAudit(json::object& document, std::string_view actor, std::string_view event) {
    json::value& log = document["auditLog"];
    if (!log.is_array()) log = json::array();
    json::array& entries = log.as_array();
    std::string who = Trim(actor);
    if (who.empty()) who = "System";
    entries.insert(entries.begin(), json::object{{"ts", LocalNow()}, {"actor", who}, {"event", event}});
    while (entries.size() > kAuditLogCap) entries.pop_back();
}

json::object PublicStaffUser(const json::object& user) {
    json::object copy = user;
    const bool hasPin = !GetTrimmedString(user, "pinHash").empty();
    copy.stable_erase("pinHash");
    copy.stable_erase("pin");
    copy["hasPin"] = hasPin;
    return copy;
}

json::object PublicStaffAccessView(TOrvaneManager& manager, const json::object& document, std::string_view token) {
    const bool enabled = GetBool(document, "enabled", false);
    json::object view{{"ok", true},
                      {"enabled", enabled},
                      {"requireLoginOnStart", GetBool(document, "requireLoginOnStart", false)},
                      {"autoLockMinutes", GetInt(document, "autoLockMinutes", 0)}};
    const json::array* roles = GetArray(document, "roles");
    view["roles"] = roles ? *roles : json::array();
    json::array users;
    if (const json::array* stored = GetArray(document, "users"))
        for (const json::value& element : *stored)
            if (const json::object* user = element.if_object()) users.emplace_back(PublicStaffUser(*user));
    view["users"] = std::move(users);
    const json::object* current = SignedInUser(manager, document, token);
    if (!current && !enabled) current = FindStaffUser(document, kOwnerUserId);
    view["currentUser"] = current ? json::value(PublicStaffUser(*current)) : json::value(nullptr);
    const json::array* audit = GetArray(document, "auditLog");
    view["auditLog"] = audit ? *audit : json::array();
    const std::string trimmedToken = Trim(token);
    if (!trimmedToken.empty()) view["token"] = trimmedToken;
    return view;
}

std::string PublicStaffAccessJson(TOrvaneManager& manager, const json::object& document, std::string_view token) {
    return JsonText(PublicStaffAccessView(manager, document, token));
}
