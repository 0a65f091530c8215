/*
 * Answers the requests of the phone apps screen from one route table. AnswerPhoneAppsRoute matches
 * the path, takes the manager's lock, gathers the settings and the asker's rights into a Caller
 * and runs the route's handler. A handler edits caller.apps in memory, and the edit lasts only
 * once Saved has written it. Handlers return a Reply instead of writing to the response, which is
 * filled after the lock is released. The access rules and the declared routes come from the same
 * table, so they cannot drift from what is answered.
 */
#include "subsonic/phone_apps_routes.h"

#include "common/text.h"
#include "lib/http/reply.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/local_network.h"
#include "subsonic/app_accounts.h"
#include "workspace/access/staff_access.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"

#include <boost/json/array.hpp>

namespace subsonic {

namespace json = boost::json;

namespace {

constexpr std::string_view kPrefix = "/api/phone-apps";

// Who is asking, read under the manager's Lock.
struct Caller {
    // Both references are borrowed, so a Caller must not outlive the request that made it.
    TOrvaneManager& manager;
    const RequestContext& context;
    // The working copy of the app settings; a handler that fails before Saved leaves the stored
    // ones as they were.
    json::object apps;
    // Keeps the document alive that `staff` points into. Moving or copying a Caller is fine, since
    // the document itself stays where it is.
    std::shared_ptr<const json::value> staffStored;
    const json::object* staff = nullptr;  // the staff access document while staff access is on
    const json::object* member = nullptr;  // the signed-in member, with staff access on
    bool mayManage = false;                // may change the settings and everyone's passwords and keys

    // Compares both the id and the user name, because member passwords are filed by id while API
    // keys carry a user name. False when nobody is signed in, so handlers test mayManage first,
    // which is true while staff access is off.
    bool IsSelf(std::string_view memberKey) const {
        return member && (EqualsIgnoreCase(GetString(*member, "id"), memberKey) ||
                          EqualsIgnoreCase(GetString(*member, "username"), memberKey));
    }
};

// The steps build on each other: the staff document decides whether there is a member to look for,
// and both decide mayManage. `staff` stays null when the document is missing or its "enabled" is
// not true.
Caller ReadCaller(TOrvaneManager& manager, const RequestContext& context) {
    Caller caller{manager, context, LoadAppAccounts(manager),
                  manager.SharedDocument(manager.DataPath(kRbacDocument), DocumentKind::Object)};
    if (caller.staffStored && GetBool(caller.staffStored->as_object(), "enabled", false))
        caller.staff = &caller.staffStored->as_object();
    if (caller.staff) caller.member = SignedInUser(manager, *caller.staff, context.token);
    // Without staff access there are no members to tell apart, so whoever reaches a handler may
    // manage everything.
    caller.mayManage = !caller.staff || HasStaffAction(caller.staff, caller.member, "canManageSettings");
    return caller;
}

struct Reply {
    int status = 200;
    std::string body;  // the whole JSON answer, or the failure sentence when status is not 200
};

Reply Failure(int status, std::string sentence) { return {status, std::move(sentence)}; }

// "ok" goes in first and the handler's own members follow, so a member named "ok" would replace
// it.
Reply Success(json::object members = {}) {
    json::object answer{{"ok", true}};
    for (auto& [name, value] : members) answer[name] = std::move(value);
    return {200, JsonText(answer)};
}

// The last step of each handler that changes something. `members` reach the screen only after a
// successful save, so a new API key is not shown when it could not be stored.
Reply Saved(Caller& caller, json::object members = {}) {
    const Status saved = SaveAppAccounts(caller.manager, caller.apps);
    if (!saved.ok) return Failure(500, "The phone app settings could not be saved: " + saved.message);
    return Success(std::move(members));
}

// Loopback addresses are left out because a phone cannot reach this computer through them. With no
// other address the loopback one is given after all, so the list is never empty.
json::array Addresses(uint16_t port) {
    json::array addresses;
    for (const std::string& address : LocalIPv4Addresses())
        if (!StartsWith(address, "127."))
            addresses.push_back(json::string("http://" + address + ":" + std::to_string(port) + "/"));
    if (addresses.empty()) addresses.push_back(json::string("http://127.0.0.1:" + std::to_string(port) + "/"));
    return addresses;
}

// Tells the screen that a password is set without giving the password; an empty text means there
// is none.
std::string_view MaskFor(bool set) { return set ? kPasswordMask : std::string_view(); }

// Managers get a row for each member, others only their own. The list is empty when the staff
// document has no "users" array.
json::array MembersView(const Caller& caller) {
    json::array members;
    const json::array* users = caller.staff ? GetArray(*caller.staff, "users") : nullptr;
    if (!users) return members;
    for (const json::value& element : *users) {
        const json::object* user = element.if_object();
        if (!user) continue;
        const std::string id = GetString(*user, "id");
        if (!caller.mayManage && !caller.IsSelf(id)) continue;
        const bool set = MemberHasPassword(caller.apps, id);
        members.push_back(json::object{{"id", id},
                                       {"name", GetString(*user, "name")},
                                       {"userName", GetString(*user, "username")},
                                       {"passwordSet", set},
                                       {"passwordMask", MaskFor(set)}});
    }
    return members;
}

json::array ApiKeysView(const Caller& caller) {
    json::array keys;
    const json::array* stored = GetArray(caller.apps, "apiKeys");
    // With staff access on, a request without a signed-in member gets no keys at all.
    if (!stored || (caller.staff && !caller.member)) return keys;
    for (const json::value& element : *stored) {
        const json::object* key = element.if_object();
        if (!key) continue;
        const std::string userName = GetString(*key, "userName");
        if (!caller.mayManage && !caller.IsSelf(userName)) continue;
        // The key text is left out here; only the answer of CreateApiKey carries it.
        keys.push_back(json::object{{"id", GetString(*key, "id")}, {"userName", userName},
                                    {"created", GetString(*key, "created")}});
    }
    return keys;
}

// The screen gets one of two shapes: a single "account" while staff access is off, or a "members"
// list while it is on. "staffAccess" tells it which one to expect.
Reply Show(Caller& caller) {
    json::object view{{"enabled", AppsEnabled(caller.apps)},
                      {"addresses", Addresses(caller.manager.Port)},
                      {"staffAccess", caller.staff != nullptr}};
    if (!caller.staff) {
        const bool set = AppAccountHasPassword(caller.apps);
        view["account"] = json::object{
            {"userName", GetString(caller.apps, "userName")}, {"passwordSet", set}, {"passwordMask", MaskFor(set)}};
    } else {
        view["members"] = MembersView(caller);
    }
    view["apiKeys"] = ApiKeysView(caller);
    return Success(std::move(view));
}

// An optional text member: absent gives nothing, another kind refuses.
bool ReadOptionalText(const json::object& body, std::string_view name, std::optional<std::string>& text) {
    const json::value* value = body.if_contains(name);
    if (!value) return true;
    if (!value->is_string()) return false;
    text = std::string(value->as_string());
    return true;
}

// Everything in the body is checked before SetAppAccount touches the settings, so a refused
// request changes nothing.
Reply SaveSettings(Caller& caller) {
    const json::object& body = caller.context.body;
    const json::value* enabled = body.if_contains("enabled");
    if (!enabled || !enabled->is_bool()) return Failure(400, "Say whether phone apps are on (true or false).");
    std::optional<std::string> userName, password;
    if (!ReadOptionalText(body, "userName", userName) || !ReadOptionalText(body, "password", password))
        return Failure(400, "The user name and the password must be text.");
    // An absent name keeps the stored one, while a name of only spaces becomes empty. An empty
    // name is refused only when switching on without staff access, where the app account is what
    // apps sign in with.
    const std::string name = userName ? Trim(*userName) : GetString(caller.apps, "userName");
    if (name.size() > 64) return Failure(400, "The user name can have at most 64 characters.");
    if (enabled->as_bool() && !caller.staff && name.empty())
        return Failure(400, "Choose a user name for the app account.");
    // The password goes on as an optional, which keeps "not sent" apart from "sent empty".
    const Status set = SetAppAccount(caller.apps, enabled->as_bool(), name, password);
    if (!set.ok) return Failure(500, set.message);
    return Saved(caller);
}

// Open to each signed-in member by its route right, so the handler itself must hold non-managers
// to their own password.
Reply SaveMemberPassword(Caller& caller) {
    if (!caller.staff) return Failure(400, "Staff access is off: the app account's password is set with the settings.");
    const std::string memberId = Trim(GetString(caller.context.body, "memberId"));
    const json::object* target = FindStaffUser(*caller.staff, memberId);
    if (!target) return Failure(404, "There is no staff member with that id.");
    // The id from the found record rather than the text sent: MemberHasPassword is asked by that
    // id, so the password has to be filed under the same spelling.
    const std::string targetId = GetString(*target, "id");
    if (!caller.mayManage && !caller.IsSelf(targetId))
        return Failure(403, "Only an administrator may set another member's app password.");
    std::optional<std::string> password;
    // Optional to the reader but required here: an absent password is refused, and only an
    // explicit empty text removes the stored one.
    if (!ReadOptionalText(caller.context.body, "password", password) || !password)
        return Failure(400, "Give the app password as text (empty removes it).");
    const Status set = SetMemberPassword(caller.apps, targetId, *password);
    if (!set.ok) return Failure(500, set.message);
    return Saved(caller);
}

// The owner is found in two ways: with staff access on it is an active member, otherwise it can
// only be the app account.
Reply CreateApiKey(Caller& caller) {
    const std::string userName = Trim(GetString(caller.context.body, "userName"));
    std::string owner;
    if (caller.staff) {
        const json::object* target = FindStaffUser(*caller.staff, userName);
        if (!target || !IsActiveUser(*target)) return Failure(404, "There is no active staff member with that user name.");
        if (!caller.mayManage && !caller.IsSelf(GetString(*target, "id")))
            return Failure(403, "Only an administrator may make an API key for another member.");
        // The stored spelling of the user name is kept with the key, since ApiKeysView and
        // DeleteApiKey later decide by it whose key it is.
        owner = GetString(*target, "username");
    } else {
        owner = GetString(caller.apps, "userName");
        // The account must have been named before it can have keys. The name sent may differ in
        // case, but the key gets the stored spelling.
        if (owner.empty() || !EqualsIgnoreCase(owner, userName))
            return Failure(400, "An API key is made for the app account's user name.");
    }
    const NewApiKey created = AddApiKey(caller.apps, owner);
    return Saved(caller, json::object{{"id", created.id}, {"apiKey", created.key}});
}

// The key is found before it is removed because its "userName" decides whether a non-manager may
// delete it.
Reply DeleteApiKey(Caller& caller) {
    const std::string id = Trim(GetString(caller.context.body, "id"));
    const json::array* keys = GetArray(caller.apps, "apiKeys");
    const json::object* found = nullptr;
    // Stops at the first match. Without an "apiKeys" array the loop does not run, and the request
    // ends as not found.
    for (size_t i = 0; keys && i < keys->size() && !found; ++i)
        if (keys->at(i).is_object() && GetString(keys->at(i).as_object(), "id") == id) found = &keys->at(i).as_object();
    if (!found) return Failure(404, "There is no API key with that id.");
    if (!caller.mayManage && !caller.IsSelf(GetString(*found, "userName")))
        return Failure(403, "Only an administrator may delete another member's API key.");
    // `found` points into caller.apps, so it must not be used after this call.
    RemoveApiKey(caller.apps, id);
    return Saved(caller);
}

using Handler = Reply (*)(Caller&);

struct PhoneAppsRoute {
    std::string_view method;
    std::string_view path;
    RouteRight right;
    Handler handler;
};

// Setting a member's password and keeping API keys need a signed-in member;
// the handlers then allow a member to do it for themselves only.
constexpr PhoneAppsRoute kRoutes[] = {
    {"GET", "/api/phone-apps", RouteRight::View, &Show},
    {"POST", "/api/phone-apps/settings", RouteRight::ManageSettings, &SaveSettings},
    {"POST", "/api/phone-apps/member-password", RouteRight::SignIn, &SaveMemberPassword},
    {"POST", "/api/phone-apps/api-key", RouteRight::SignIn, &CreateApiKey},
    {"POST", "/api/phone-apps/api-key/delete", RouteRight::SignIn, &DeleteApiKey},
};

// The method matches in any case, the path only exactly: a trailing slash finds no route.
const PhoneAppsRoute* FindRoute(std::string_view method, std::string_view path) {
    for (const PhoneAppsRoute& route : kRoutes)
        if (EqualsIgnoreCase(method, route.method) && path == route.path) return &route;
    return nullptr;
}

}  // namespace

// Returns true once the response is filled, also for a failure. An unknown path below the prefix,
// or a known one with the wrong method, is answered with 404 here and not passed on.
bool AnswerPhoneAppsRoute(TOrvaneManager& manager, const RequestContext& context, web::Response& response) {
    const std::string_view path = context.request.path;
    // The prefix must end at a path boundary. "/api/phone-apps-old" starts with the 15 characters
    // of the prefix, but the next one is '-' and not '/', so it is left to other routes.
    if (!StartsWith(path, kPrefix) || (path.size() > kPrefix.size() && path[kPrefix.size()] != '/')) return false;
    const PhoneAppsRoute* route = FindRoute(context.request.method, path);
    if (!route) {
        SendJsonError(response, "Phone apps action is not available.", 404);
        return true;
    }
    Reply reply;
    try {
        // Held from loading the settings to saving them; otherwise two requests could start from
        // the same copy and the later save would undo the earlier one.
        std::lock_guard guard(manager.Lock);
        Caller caller = ReadCaller(manager, context);
        reply = route->handler(caller);
    } catch (const std::exception& failure) {
        // Nothing thrown while reading or handling leaves this function as an exception; the
        // screen gets its text with status 500.
        reply = Failure(500, failure.what());
    }
    // The status tells what the body is: finished JSON for 200, a plain sentence otherwise.
    if (reply.status != 200) SendJsonError(response, reply.body, reply.status);
    else SendJson(response, std::move(reply.body));
    return true;
}

std::optional<RouteRule> PhoneAppsRouteRule(std::string_view method, std::string_view path) {
    const PhoneAppsRoute* route = FindRoute(method, path);
    if (!route) return std::nullopt;
    // The second value is true for the POST rows, the ones that change something.
    return RouteRule{route->right, route->method == "POST"};
}

std::vector<DeclaredRoute> PhoneAppsRoutes() {
    std::vector<DeclaredRoute> rows;
    for (const PhoneAppsRoute& route : kRoutes) rows.push_back({route.method, route.path, route.right});
    return rows;
}

}  // namespace subsonic
