/*
 * Checks a bulk SMS request and routes it to the modem or MSpace. Recipients and text are checked
 * first, so a refused request loads no settings.
 */
#include "workspace/messaging/sms_send.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"
#include "workspace/messaging/modem_send.h"
#include "workspace/messaging/mspace_send.h"

namespace json = boost::json;

WorkspaceAnswer SendSms(TOrvaneManager& manager, const json::object& request) {
    // A `recipient` string wins even when blank: " " trims to nothing and gives the 422, whatever
    // `recipients` holds.
    const auto recipientText = StringMember(request, "recipient");
    const std::string recipients = recipientText ? Trim(*recipientText) : GetTrimmedString(request, "recipients");
    const std::string message = GetTrimmedString(request, "message");
    const std::string port = GetTrimmedString(request, "modemPort");
    if (recipients.empty() || message.empty())
        return JsonErrorAnswer("Recipient phone number(s) and SMS message text are required.", 422);

    json::object integrations;
    {
        // The lock covers only this read; sending works on the copy after its release.
        std::lock_guard guard(manager.Lock);
        integrations = LoadIntegrations(manager);
    }
    const auto requested = StringMember(request, "channel");
    // The request's channel wins over the saved default: " Modem " becomes "modem", while a blank
    // one goes to MSpace.
    const std::string channel =
        ToLowerAscii(requested ? Trim(*requested) : GetTrimmedString(integrations, "defaultSmsChannel", "mspace"));
    if (channel == "modem") return ModemSend(manager, integrations, port, recipients, message);
    return MspaceSend(manager, request, integrations, recipients, message);
}
