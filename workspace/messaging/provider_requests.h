#pragma once

#include "workspace/net/curl_http.h"

#include <boost/json/object.hpp>

#include <string>
#include <string_view>

// How one message on the SMS, e-mail or WhatsApp channel becomes the chosen
// provider's web request, or the answer that refuses it. Pure: nothing is
// sent or read here, so each provider's request can be checked on its own.

struct MessageInput {
    std::string channel;    // "sms", "email" or "whatsapp" (lower case); anything else is refused
    std::string provider;   // lower case
    std::string recipient;
    std::string subject;
    std::string message;
    std::string appName;    // the sender name and Vonage "from" when none is saved
};

struct MessagePlan {
    enum class Kind {
        Answer,  // answer `answer` with `status`; nothing is sent
        Mspace,  // SMS through MSpace: handed to the bulk SMS send
        Send,    // send `request`; then `successJson`, or `failureFormat` with the HTTP status for "%d"
    };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string answer;
    OutboundRequest request;
    std::string successJson;
    std::string failureFormat;
};

// `integrations` is the stored settings document (secrets as saved).
MessagePlan PlanMessage(const MessageInput& input, const boost::json::object& integrations);

// The failure answer with the HTTP status in place of "%d".
std::string FailureAnswer(const std::string& format, int status);

// False for a value that would break a header line: one holding CR or LF.
bool IsHeaderSafe(std::string_view value);
