/*
 * Sends one message to one recipient. SendMessage tidies the request into a MessageInput, reads
 * the settings, and has PlanMessage choose between a ready answer, the MSpace send and an outbound
 * HTTP request. Provider specifics stay in the plan, so this code only runs the request and maps
 * the reply to the plan's success or failure text.
 */
#include "workspace/messaging/message_channels.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"
#include "workspace/messaging/mspace_send.h"
#include "workspace/messaging/provider_requests.h"

namespace {

namespace json = boost::json;

// An unknown channel falls through to the SMS setting here and in ProviderDefault; PlanMessage
// later refuses the channel itself.
std::string ProviderSetting(std::string_view channel) {
    if (channel == "email") return "emailProvider";
    if (channel == "whatsapp") return "waProvider";
    return "smsProvider";
}

std::string ProviderDefault(std::string_view channel) {
    if (channel == "email") return "resend";
    if (channel == "whatsapp") return "direct_wa";
    return "mspace";
}

}  // namespace

WorkspaceAnswer SendMessage(TOrvaneManager& manager, const json::object& request) {
    MessageInput input;
    input.channel = ToLowerAscii(GetTrimmedString(request, "channel", "sms"));
    input.recipient = GetTrimmedString(request, "recipient");
    input.message = GetTrimmedString(request, "message");
    input.appName = manager.AppName;
    input.subject = GetTrimmedString(request, "subject", manager.AppName + " Notification");
    if (input.recipient.empty() || input.message.empty())
        return JsonErrorAnswer("Enter recipient and message first.", 422);

    json::object integrations;
    {
        // The lock covers only the settings read. It is released before the network call, so a
        // slow provider does not hold up other users of the lock.
        std::lock_guard guard(manager.Lock);
        integrations = LoadIntegrations(manager);
    }
    input.provider = ToLowerAscii(GetTrimmedString(request, "provider"));
    if (input.provider.empty())
        input.provider =
            ToLowerAscii(GetTrimmedString(integrations, ProviderSetting(input.channel), ProviderDefault(input.channel)));

    const MessagePlan plan = PlanMessage(input, integrations);
    switch (plan.kind) {
        case MessagePlan::Kind::Answer: return JsonAnswer(plan.answer, plan.status);
        case MessagePlan::Kind::Mspace:
            return MspaceSend(manager, request, integrations, input.recipient, input.message);
        case MessagePlan::Kind::Send: break;
    }
    const OutboundReply reply = HttpRequest(plan.request, manager.UpdatesFolder());
    if (reply.ok && reply.status >= 200 && reply.status < 400) return JsonAnswer(plan.successJson);
    return JsonAnswer(FailureAnswer(plan.failureFormat, reply.status), 502);
}
