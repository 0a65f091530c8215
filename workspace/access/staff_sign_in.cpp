#include "workspace/access/staff_sign_in.h"

#include "lib/http/reply.h"
#include "common/text.h"
#include "common/url_codec.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/access/pin_throttle.h"
#include "workspace/access/staff_access.h"
#include "workspace/access/staff_answers.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <vector>

namespace {

namespace json = boost::json;

constexpr char kDefaultSaveNote[] = "Updated staff users, roles & screen permissions";

std::string NameOr(const json::object& user, std::string_view fallback) {
    std::string name = GetTrimmedString(user, "name");
    return name.empty() ? std::string(fallback) : name;
}

// The id a token is tied to, and the key of the user's wrong-PIN count.
std::string UserId(const json::object& user) { return GetTrimmedString(user, "id"); }

// Milliseconds of the monotonic clock, which stamps new user ids.
int64_t TickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const json::object* FindUserById(const json::object& document, std::string_view id) {
    const json::array* users = GetArray(document, "users");
    if (id.empty() || !users) return nullptr;
    for (const json::value& element : *users) {
        const json::object* user = element.if_object();
        if (user && EqualsIgnoreCase(GetTrimmedString(*user, "id"), id)) return user;
    }
    return nullptr;
}

// "30 seconds", "1 minute", "15 minutes": the wait, rounded up to whole minutes from one minute on.
std::string WaitText(std::chrono::seconds wait) {
    const int64_t seconds = std::max<int64_t>(wait.count(), 1);
    if (seconds < 60) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    const int64_t minutes = (seconds + 59) / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// While a lockout lasts no PIN is checked, the right one included: the answer
// says so and how long to wait, so nobody is told a right PIN is wrong.
WorkspaceAnswer LockedOutAnswer(std::chrono::seconds wait) {
    WorkspaceAnswer answer =
        JsonErrorAnswer("Too many wrong PINs. Please wait " + WaitText(wait) + " before trying again.", 429);
    answer.headers.push_back({"Retry-After", std::to_string(std::max<int64_t>(wait.count(), 1))});
    return answer;
}

// The shorter of two waits, where zero means no wait at all.
std::chrono::seconds ShorterWait(std::chrono::seconds a, std::chrono::seconds b) {
    if (a.count() == 0) return b;
    if (b.count() == 0) return a;
    return std::min(a, b);
}

struct Saver {
    bool allowed = false;
    std::optional<json::object> acting;  // the member the save is made by, when known
    // When not allowed and the admin PIN went unchecked for a member who is
    // locked out: how long until one of them can be tried again.
    std::chrono::seconds lockedOutFor{0};
};

// Who may save: with staff access off anyone; otherwise a signed-in member who
// may manage users, or the PIN of an active member who may. Wrong admin PINs
// count against every member they were tried on, as wrong sign-in PINs do.
Saver PermittedSaver(TOrvaneManager& manager, const json::object& current, const json::object* signedIn,
                     const std::string& adminPin) {
    const auto asActing = [](const json::object* user) {
        return user ? std::optional<json::object>(*user) : std::nullopt;
    };
    if (!GetBool(current, "enabled", false)) return {true, asActing(signedIn)};
    if (signedIn && HasStaffAction(&current, signedIn, "canManageUsers")) return {true, asActing(signedIn)};
    const json::array* users = GetArray(current, "users");
    if (adminPin.empty() || !users) return {};
    TPinThrottle throttle = LoadPinThrottle(manager);
    const auto now = TPinThrottle::Clock::now();
    std::vector<std::string> tried;
    std::chrono::seconds lockedOutFor{0};
    for (const json::value& element : *users) {
        const json::object* user = element.if_object();
        if (!user || !IsActiveUser(*user) || !HasStaffAction(&current, user, "canManageUsers")) continue;
        const std::string stored = GetTrimmedString(*user, "pinHash");
        const std::string id = UserId(*user);
        if (stored.empty()) continue;
        if (const auto left = throttle.LockoutLeft(id, now); left.count() > 0) {
            lockedOutFor = ShorterWait(lockedOutFor, left);
            continue;
        }
        if (StaffPinMatches(stored, StaffPinHash(manager.AppSlug, id, adminPin))) {
            throttle.RecordRightPin(id);
            SavePinThrottle(manager, throttle);
            return {true, asActing(user)};
        }
        tried.push_back(id);
    }
    for (const std::string& id : tried) {
        throttle.RecordWrongPin(id, now);
        lockedOutFor = ShorterWait(lockedOutFor, throttle.LockoutLeft(id, now));
    }
    SavePinThrottle(manager, throttle);
    return {false, std::nullopt, lockedOutFor};
}

struct NewUsers {
    json::array users;
    int activeAdministrators = 0;
    bool administratorHasPin = false;
};

// The users of a save: new ids where none was sent, PINs turned into hashes,
// and a stored PIN kept for a user sent without one.
NewUsers BuildUsers(TOrvaneManager& manager, const json::array* source, const json::object& current) {
    NewUsers result;
    if (!source) return result;
    const int64_t tick = TickCount();
    for (size_t i = 0; i < source->size(); ++i) {
        const json::object* sent = (*source)[i].if_object();
        if (!sent) continue;
        json::object user = *sent;
        if (GetTrimmedString(user, "id").empty()) user["id"] = "usr-" + std::to_string(tick) + "-" + std::to_string(i);
        const std::string id = GetTrimmedString(user, "id");
        const std::string pin = GetTrimmedString(user, "pin");
        user.stable_erase("pin");
        user.stable_erase("hasPin");
        if (!pin.empty()) {
            user["pinHash"] = StaffPinHash(manager.AppSlug, id, pin);
        } else if (GetTrimmedString(user, "pinHash").empty()) {
            const json::object* stored = FindUserById(current, id);
            user["pinHash"] = stored ? GetTrimmedString(*stored, "pinHash") : std::string();
        }
        if (IsActiveUser(user) && EqualsIgnoreCase(GetString(user, "roleId"), kAdminRoleId)) {
            ++result.activeAdministrators;
            if (!GetTrimmedString(user, "pinHash").empty()) result.administratorHasPin = true;
        }
        result.users.emplace_back(std::move(user));
    }
    return result;
}

// The first user name (trimmed, as written) that two users share, ASCII letter
// case ignored: sign-in by user name would reach only the first of them.
std::optional<std::string> SharedUserName(const json::array& users) {
    std::set<std::string> seen;
    for (const json::value& element : users) {
        const json::object* user = element.if_object();
        const std::string name = user ? GetTrimmedString(*user, "username") : std::string();
        if (!name.empty() && !seen.insert(ToLowerAscii(name)).second) return name;
    }
    return std::nullopt;
}

}  // namespace

WorkspaceAnswer StaffAccessConfig(TOrvaneManager& manager, std::string_view query) {
    std::string token = Trim(RawQueryParam(query, "_orv_tok"));
    if (token.empty()) token = Trim(RawQueryParam(query, "token"));
    std::lock_guard guard(manager.Lock);
    return JsonAnswer(PublicStaffAccessJson(manager, LoadStaffAccess(manager), token));
}

WorkspaceAnswer StaffSignIn(TOrvaneManager& manager, const json::object& body) {
    std::string key = GetTrimmedString(body, "userId");
    if (key.empty()) key = GetTrimmedString(body, "username");
    const std::string pin = GetTrimmedString(body, "pin");

    std::lock_guard guard(manager.Lock);
    json::object document = LoadStaffAccess(manager);
    const json::object* found = FindStaffUser(document, key);
    if (!found) return JsonAnswer(kNoSuchUserJson, 404);
    if (!IsActiveUser(*found)) return JsonAnswer(kSuspendedUserJson, 403);
    // Copied before the audit log changes the document the pointer points into.
    const json::object user = *found;
    const std::string id = UserId(user);
    const std::string actor = NameOr(user, key);

    const std::string stored = GetTrimmedString(user, "pinHash");
    if (!stored.empty()) {
        TPinThrottle throttle = LoadPinThrottle(manager);
        const auto now = TPinThrottle::Clock::now();
        std::chrono::seconds lockedOutFor = throttle.LockoutLeft(id, now);
        const bool checked = lockedOutFor.count() == 0;
        if (!checked || !StaffPinMatches(stored, StaffPinHash(manager.AppSlug, id, pin))) {
            if (checked) {
                throttle.RecordWrongPin(id, now);
                SavePinThrottle(manager, throttle);
                lockedOutFor = throttle.LockoutLeft(id, now);  // this PIN may have started a lockout
            }
            AddStaffAudit(document, actor, "Failed PIN sign-in attempt blocked");
            SaveStaffAccess(manager, document);
            return lockedOutFor.count() > 0 ? LockedOutAnswer(lockedOutFor) : JsonAnswer(kWrongPinJson, 401);
        }
        throttle.RecordRightPin(id);
        SavePinThrottle(manager, throttle);
    }

    const std::string token = manager.Sessions.Open(id);
    std::string role = GetTrimmedString(user, "roleId");
    AddStaffAudit(document, actor, "Signed in (" + (role.empty() ? std::string("staff") : role) + ")");
    SaveStaffAccess(manager, document);
    json::object answer{{"ok", true}, {"token", token}, {"user", PublicStaffUser(user)}};
    answer["config"] = PublicStaffAccessView(manager, document, token);
    return JsonAnswer(JsonText(answer));
}

WorkspaceAnswer StaffSignOut(TOrvaneManager& manager, const json::object& body) {
    const std::string token = GetTrimmedString(body, "token");
    std::lock_guard guard(manager.Lock);
    json::object document = LoadStaffAccess(manager);
    if (const json::object* user = SignedInUser(manager, document, token)) {
        const std::string actor = NameOr(*user, "Staff");
        AddStaffAudit(document, actor, "Signed out / locked workstation");
        SaveStaffAccess(manager, document);
    }
    manager.Sessions.Close(token);
    return JsonAnswer(JsonOkText());
}

WorkspaceAnswer StaffAccessSave(TOrvaneManager& manager, const json::object& body) {
    const std::string token = GetTrimmedString(body, "token");
    const std::string adminPin = GetTrimmedString(body, "adminPin");

    std::lock_guard guard(manager.Lock);
    const json::object current = LoadStaffAccess(manager);
    const Saver saver = PermittedSaver(manager, current, SignedInUser(manager, current, token), adminPin);
    if (!saver.allowed)
        return saver.lockedOutFor.count() > 0 ? LockedOutAnswer(saver.lockedOutFor) : JsonAnswer(kSaveNotAllowedJson, 403);
    const std::optional<json::object>& acting = saver.acting;

    const bool wasEnabled = GetBool(current, "enabled", false);
    json::object next;
    next["enabled"] = GetBool(body, "enabled", wasEnabled);
    next["requireLoginOnStart"] = GetBool(body, "requireLoginOnStart", GetBool(current, "requireLoginOnStart", false));
    next["autoLockMinutes"] = GetInt(body, "autoLockMinutes", GetInt(current, "autoLockMinutes", 0));
    const json::array* roles = GetArray(body, "roles");
    if (!roles) roles = GetArray(current, "roles");
    next["roles"] = roles ? *roles : json::array();
    const json::array* source = GetArray(body, "users");
    const bool usersSent = source != nullptr;
    if (!source) source = GetArray(current, "users");
    NewUsers users = BuildUsers(manager, source, current);
    if (const auto shared = usersSent ? SharedUserName(users.users) : std::nullopt)
        return JsonErrorAnswer("Two users have the user name \"" + *shared +
                                   "\". Give each user a different user name, then save again.",
                               422);
    next["users"] = std::move(users.users);
    const json::array* audit = GetArray(current, "auditLog");
    next["auditLog"] = audit ? *audit : json::array();

    if (users.activeAdministrators == 0) return JsonAnswer(kNoAdministratorLeftJson, 422);
    const bool enabled = next["enabled"].as_bool();
    if (enabled && !users.administratorHasPin) return JsonAnswer(kAdministratorWithoutPinJson, 422);

    const std::string note = GetTrimmedString(body, "auditNote", kDefaultSaveNote);
    AddStaffAudit(next, acting ? NameOr(*acting, "Admin") : "Admin", note.empty() ? kDefaultSaveNote : note);
    if (!SaveStaffAccess(manager, next))
        return JsonErrorAnswer("The staff access settings could not be saved.", 500);

    // Switching staff access on ends every sign-in made while it was off, when
    // anyone could sign in as anyone; only the caller's own stays.
    if (enabled && !wasEnabled) manager.Sessions.CloseAllExcept(token);
    std::string answerToken = token;
    if (token.empty()) {
        const json::object* signIn = acting ? &*acting : FindStaffUser(next, kOwnerUserId);
        if (signIn) answerToken = manager.Sessions.Open(UserId(*signIn));
    }
    return JsonAnswer(PublicStaffAccessJson(manager, next, answerToken));
}

WorkspaceAnswer StaffAuditEvent(TOrvaneManager& manager, const json::object& body) {
    const std::string event = GetTrimmedString(body, "event");
    if (event.empty()) return JsonAnswer(JsonOkText());
    std::lock_guard guard(manager.Lock);
    json::object document = LoadStaffAccess(manager);
    std::string actor = GetTrimmedString(body, "actor");
    if (actor.empty()) {
        const json::object* user = SignedInUser(manager, document, GetTrimmedString(body, "token"));
        actor = user ? NameOr(*user, "Staff") : "Staff";
    }
    AddStaffAudit(document, actor, event);
    if (!SaveStaffAccess(manager, document)) return JsonErrorAnswer("The audit entry could not be saved.", 500);
    return JsonAnswer(JsonOkText());
}
