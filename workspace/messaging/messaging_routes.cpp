/*
 * Ties two POST addresses to the bulk SMS send and the single-message send; both handlers only
 * unpack RouteInput, and MessagingRoutes hands out the static table that joins them.
 */
#include "workspace/messaging/messaging_routes.h"

#include "workspace/messaging/message_channels.h"
#include "workspace/messaging/sms_send.h"

namespace {

WorkspaceAnswer Sms(const RouteInput& input) { return SendSms(input.manager, input.body); }

WorkspaceAnswer Message(const RouteInput& input) { return SendMessage(input.manager, input.body); }

constexpr WorkspaceRoute kRoutes[] = {
    {"POST", "/api/orvane/sms/send", RouteRight::CreateOrEdit, Sms, true},
    {"POST", "/api/orvane/messaging/send", RouteRight::CreateOrEdit, Message, true},
};

}  // namespace

RouteTable MessagingRoutes() { return kRoutes; }
