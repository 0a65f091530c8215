#pragma once

#include "lib/http/http_message.h"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The right a route needs when staff access is on; every row of every route
// table declares one. "Undeclared" is what a row that forgot it would hold:
// the gate then asks for the settings right, the most it knows.
enum class RouteRight {
    Undeclared,
    None,            // never guarded: start-up calls and endpoints that check what they need themselves
    View,            // a read that a GET may make without a sign-in
    SignIn,          // any signed-in member
    CreateOrEdit,    // canCreate or canEdit
    Delete,          // canDelete
    Export,          // canExport or canManageSettings
    ManageSettings,  // canManageSettings
    // canDelete when the body's "action" member says "delete", else create or edit
    CreateOrEditOrDeleteByAction,
};

// What the route that will answer a request declares about it.
struct RouteRule {
    RouteRight right = RouteRight::Undeclared;
    bool readsJsonObject = false;  // the route reads its body as a JSON object
};

// A row of a route table as the tables' listing shows it.
struct DeclaredRoute {
    std::string_view method;
    std::string_view path;
    RouteRight right;
};

// Where a sign-in token may travel: this query parameter, else this member of a JSON object body.
inline constexpr std::string_view kQueryTokenParam = "_orv_tok";
inline constexpr std::string_view kBodyTokenMember = "_orvToken";

// One request as it was read once, shared by the staff gate and the route
// that answers it: the body's sign-in token member is already taken out of
// `request.body`, so that no route stores a token.
struct RequestContext {
    web::Request& request;
    RouteRule rule;
    std::string token;  // trimmed: the query's, else the body's
    // For routes that read a JSON object: the body as one (empty when the body
    // is empty, not JSON or not an object). Parsed once, before any lock.
    boost::json::object body;
    // The body's "action" member, trimmed and in lower case: gate and route read it from here.
    std::string action;
};

// Reads the request for a route with this rule: takes the token out of the
// body, parses the body when the route reads one, and reads its action.
RequestContext ReadRequestContext(web::Request& request, RouteRule rule);

// The right a request needs when no route table has a row for it: a GET
// reads, anything else needs a sign-in (no route will answer it anyway).
RouteRule RuleWithoutRow(std::string_view method);
