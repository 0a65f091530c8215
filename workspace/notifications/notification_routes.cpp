/*
 * Lets a client raise a notification over HTTP: the table leads the POST body to NotifyEndpoint,
 * whose JSON text becomes the answer.
 */
#include "workspace/notifications/notifications.h"

#include "workspace/core/workspace_answers.h"

namespace {

WorkspaceAnswer RaiseNotification(const RouteInput& input) {
    return JsonAnswer(NotifyEndpoint(input.manager, input.body));
}

constexpr WorkspaceRoute kRoutes[] = {
    {"POST", "/api/orvane/notify", RouteRight::SignIn, RaiseNotification, true},
};

}  // namespace

RouteTable NotificationRoutes() { return kRoutes; }
