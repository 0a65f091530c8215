#pragma once

#include "lib/http/http_message.h"
#include "music/request_context.h"

#include <optional>
#include <string_view>
#include <vector>

class TOrvaneManager;

// The workspace's routes for the "Phone apps" screen under "/api/phone-apps":
// the settings as the screen shows them (passwords only as a mask), switching
// the protocol on and off with the app account, members' app passwords, and
// API keys (each shown once, when it is made).
namespace subsonic {

// False, touching nothing, for a path that is not one of these routes.
bool AnswerPhoneAppsRoute(TOrvaneManager& manager, const RequestContext& context, web::Response& response);
std::optional<RouteRule> PhoneAppsRouteRule(std::string_view method, std::string_view path);
std::vector<DeclaredRoute> PhoneAppsRoutes();

}  // namespace subsonic
