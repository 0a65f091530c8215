#pragma once

#include "workspace/core/workspace_route.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

inline constexpr size_t kNotificationLogCap = 25;
// How long the desktop display may take before it counts as failed.
inline constexpr int kNotificationDisplayLimitMs = 4500;

// Logs a notification (newest first, the 25 newest kept) and, when desktop
// notifications are on or `force` is set, shows it through "notify-send".
// True only when the desktop display ran and reported success. A blank body
// logs and shows nothing. An empty title becomes the application's name.
bool Notify(TOrvaneManager& manager, const std::string& title, const std::string& body, bool force,
            const std::string& kind);

// POST {title, body, kind, force}: raises one notification; always status 200.
std::string NotifyEndpoint(TOrvaneManager& manager, const boost::json::object& request);

RouteTable NotificationRoutes();
