/*
 * Turns a message and the stored settings into a MessagePlan without touching the network.
 * PlanMessage picks a planner by channel; the planner checks the provider's configuration and
 * builds that provider's address, headers and body. A plan ends as a ready answer (refusals
 * included), a hand-over to the MSpace send, or a request with its success and failure texts. The
 * caller performs the request and, if it fails, has FailureAnswer put the HTTP status into the
 * failure text.
 */
#include "workspace/messaging/provider_requests.h"

#include "lib/http/reply.h"
#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/text_helpers.h"

#include <initializer_list>

namespace {

namespace json = boost::json;

constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr char kJsonType[] = "application/json";

// The configuration of one provider: each member read as trimmed text.
class ProviderConfig {
public:
    // Keeps a reference and not a copy, so the settings object must outlive this one. The planners
    // meet this by using it only within their own call.
    explicit ProviderConfig(const json::object& config) : config_(config) {}
    std::string operator[](std::string_view member) const { return GetTrimmedString(config_, member); }
    bool Has(std::initializer_list<std::string_view> members) const {
        // Values are trimmed before the test, so a member holding only blanks counts as missing.
        for (const auto member : members)
            if ((*this)[member].empty()) return false;
        return true;
    }
    // Members that go into header lines must not carry a line break.
    bool HeaderSafe(std::initializer_list<std::string_view> members) const {
        for (const auto member : members)
            if (!IsHeaderSafe((*this)[member])) return false;
        return true;
    }

private:
    const json::object& config_;
};

// The kind is left as MessagePlan starts it, so this relies on that default being Kind::Answer for
// SendMessage to return the text.
MessagePlan Answer(int status, std::string json) {
    MessagePlan plan;
    plan.status = status;
    plan.answer = std::move(json);
    return plan;
}

MessagePlan Refuse(std::string_view error) { return Answer(422, JsonErrorText(error)); }

// Joins the two with a colon before encoding, as HTTP Basic asks: user "api" and password "k" make
// "api:k", sent as "YXBpOms=".
std::string BasicLine(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + Base64Encode(user + ":" + password);
}

std::string Url(OutsideService service, const std::string& path) { return OutsideServiceBase(service) + path; }

// A saved value placed in an address path is one segment: it cannot add segments or a query.
std::string Segment(const std::string& value) { return UrlEncode(value); }

// Sets the method and the accepted type for each planned request, overwriting earlier values, so
// the planners fill in only address, headers, content type and body.
MessagePlan Send(OutboundRequest request, std::string success, std::string failure) {
    MessagePlan plan;
    plan.kind = MessagePlan::Kind::Send;
    request.method = "POST";
    request.accept = kJsonType;
    plan.request = std::move(request);
    plan.successJson = std::move(success);
    plan.failureFormat = std::move(failure);
    return plan;
}

std::string SmsSuccess(const char* name) { return R"({"ok":true,"message":"SMS sent via )" + std::string(name) + R"(!"})"; }
// The plan is made before the HTTP status is known, so "%d" stays in the text until FailureAnswer
// replaces it.
std::string SmsFailure(const char* name) {
    return R"({"ok":false,"error":"Could not send via )" + std::string(name) +
           R"( (code %d). Please check your settings."})";
}

// Serves both SMS and WhatsApp; the sender is a parameter because WhatsApp may put a prefix before
// the saved number. The account ID is used twice, in the path and as the Basic user.
OutboundRequest TwilioForm(const ProviderConfig& c, const std::string& to, const std::string& from,
                           const std::string& message) {
    OutboundRequest request;
    request.url = Url(OutsideService::Twilio, "/2010-04-01/Accounts/" + Segment(c["accountSid"]) + "/Messages.json");
    request.extraHeaders = {BasicLine(c["accountSid"], c["authToken"])};
    request.contentType = kFormType;
    request.body = "To=" + UrlEncode(to) + "&From=" + UrlEncode(from) + "&Body=" + UrlEncode(message);
    return request;
}

MessagePlan PlanSms(const MessageInput& in, const json::object* stored) {
    // Comes before the test for a stored configuration because MspaceSend reads its credentials
    // from the request or the top level of the settings, not from "smsProviderConfig".
    if (in.provider == "mspace") {
        MessagePlan plan;
        plan.kind = MessagePlan::Kind::Mspace;
        return plan;
    }
    if (!stored) return Refuse("Save your SMS provider credentials first.");
    const ProviderConfig c(*stored);
    OutboundRequest request;
    if (in.provider == "africastalking") {
        // Only the key is tested for line breaks, since it alone goes into a header; the username
        // travels URL-encoded in the form body.
        if (!c.Has({"username", "apiKey"}) || !c.HeaderSafe({"apiKey"}))
            return Refuse("Save your Africa's Talking Username & Secret Key first.");
        // The username "sandbox", in any letter case, selects the sandbox host, and other names
        // the live one. Path and form are the same for both.
        const bool sandbox = EqualsIgnoreCase(c["username"], "sandbox");
        request.url = Url(sandbox ? OutsideService::AfricasTalkingSandbox : OutsideService::AfricasTalking,
                          "/version1/messaging");
        request.extraHeaders = {"apiKey: " + c["apiKey"]};
        request.contentType = kFormType;
        request.body = "username=" + UrlEncode(c["username"]) + "&to=" + UrlEncode(in.recipient) +
                       "&message=" + UrlEncode(in.message);
        // The sender is optional: without a saved one the field is left out, not sent empty.
        if (!c["senderId"].empty()) request.body += "&from=" + UrlEncode(c["senderId"]);
        return Send(std::move(request), SmsSuccess("Africa's Talking"), SmsFailure("Africa's Talking"));
    }
    if (in.provider == "twilio") {
        if (!c.Has({"accountSid", "authToken", "fromNumber"}) || !c.HeaderSafe({"accountSid", "authToken"}))
            return Refuse("Save your Twilio Account ID, Secret Key & From Number first.");
        return Send(TwilioForm(c, in.recipient, c["fromNumber"], in.message), SmsSuccess("Twilio"),
                    SmsFailure("Twilio"));
    }
    if (in.provider == "vonage") {
        if (!c.Has({"apiKey", "apiSecret"})) return Refuse("Save your Vonage Key & Secret first.");
        // Here a sender is always put in the body, so the application name stands in when none is
        // saved.
        const std::string sender = c["senderId"].empty() ? in.appName : c["senderId"];
        request.url = Url(OutsideService::Vonage, "/sms/json");
        request.contentType = kJsonType;
        request.body = JsonText(json::object{{"api_key", c["apiKey"]},
                                             {"api_secret", c["apiSecret"]},
                                             {"from", sender},
                                             {"to", DigitsOnly(in.recipient)},
                                             {"text", in.message}});
        return Send(std::move(request), SmsSuccess("Vonage"), SmsFailure("Vonage"));
    }
    if (in.provider == "clicksend") {
        if (!c.Has({"username", "apiKey"}) || !c.HeaderSafe({"username", "apiKey"}))
            return Refuse("Save your ClickSend Username & Secret Key first.");
        request.url = Url(OutsideService::ClickSend, "/v3/sms/send");
        request.extraHeaders = {BasicLine(c["username"], c["apiKey"])};
        request.contentType = kJsonType;
        // JsonQuote has to supply the surrounding quotes as well as the escaping, because the
        // pieces of JSON around it have none at these places.
        request.body = R"({"messages":[{"source":"orvane","body":)" + JsonQuote(in.message) +
                       R"(,"to":)" + JsonQuote(in.recipient) + "}]}";
        return Send(std::move(request), SmsSuccess("ClickSend"), SmsFailure("ClickSend"));
    }
    return Refuse("Unsupported SMS provider.");
}

MessagePlan PlanEmail(const MessageInput& in, const json::object* stored) {
    if (!stored) return Refuse("Save your Email provider settings first.");
    const ProviderConfig c(*stored);
    // What all five services need is tested before the provider name, so an unknown provider
    // without a saved key gets this answer and not the list of choices further down.
    if (!c.Has({"apiKey", "fromEmail"}) || !c.HeaderSafe({"apiKey"}))
        return Refuse("Save your Email Service Key and From Email first.");
    const std::string key = c["apiKey"];
    const std::string from = c["fromEmail"];
    const std::string name = c["fromName"].empty() ? in.appName : c["fromName"];
    const auto q = [](const std::string& text) { return JsonQuote(text); };
    OutboundRequest request;
    request.contentType = kJsonType;
    if (in.provider == "resend") {
        request.url = Url(OutsideService::Resend, "/emails");
        request.extraHeaders = {"Authorization: Bearer " + key};
        // Name and address travel as one text, "Name <address>". It is joined first and quoted as
        // a whole, so a quote mark in the name stays inside the JSON string.
        request.body = R"({"from":)" + q(name + " <" + from + ">") + R"(,"to":[)" + q(in.recipient) +
                       R"(],"subject":)" + q(in.subject) + R"(,"text":)" + q(in.message) + "}";
    } else if (in.provider == "sendgrid") {
        request.url = Url(OutsideService::SendGrid, "/v3/mail/send");
        request.extraHeaders = {"Authorization: Bearer " + key};
        request.body = R"({"personalizations":[{"to":[{"email":)" + q(in.recipient) + R"(}]}],"from":{"email":)" +
                       q(from) + R"(,"name":)" + q(name) + R"(},"subject":)" + q(in.subject) +
                       R"(,"content":[{"type":"text/plain","value":)" + q(in.message) + "}]}";
    } else if (in.provider == "brevo") {
        request.url = Url(OutsideService::Brevo, "/v3/smtp/email");
        request.extraHeaders = {"api-key: " + key};
        request.body = R"({"sender":{"email":)" + q(from) + R"(,"name":)" + q(name) + R"(},"to":[{"email":)" +
                       q(in.recipient) + R"(}],"subject":)" + q(in.subject) + R"(,"textContent":)" +
                       q(in.message) + "}";
    } else if (in.provider == "mailgun") {
        // Only Mailgun has a domain in its path, so the test sits here and not with the shared
        // ones above.
        if (c["domain"].empty()) return Refuse("Enter your Mailgun domain.");
        request.url = Url(OutsideService::Mailgun, "/v3/" + Segment(c["domain"]) + "/messages");
        request.extraHeaders = {BasicLine("api", key)};
        // Replaces the JSON type set before the branches, because this body is a form.
        request.contentType = kFormType;
        request.body = "from=" + UrlEncode(name + " <" + from + ">") + "&to=" + UrlEncode(in.recipient) +
                       "&subject=" + UrlEncode(in.subject) + "&text=" + UrlEncode(in.message);
    } else if (in.provider == "postmark") {
        request.url = Url(OutsideService::Postmark, "/email");
        request.extraHeaders = {"X-Postmark-Server-Token: " + key};
        request.body = R"({"From":)" + q(from) + R"(,"To":)" + q(in.recipient) + R"(,"Subject":)" + q(in.subject) +
                       R"(,"TextBody":)" + q(in.message) + "}";
    } else {
        return Refuse("Choose Resend, SendGrid, Brevo, Mailgun, or Postmark.");
    }
    return Send(std::move(request), R"({"ok":true,"message":"Email sent cleanly!"})",
                R"({"ok":false,"error":"Could not send email (code %d). Please check your email settings."})");
}

// An address already written "whatsapp:..." goes as it is; any other becomes `converted`.
std::string WhatsAppAddress(const std::string& text, const std::string& converted) {
    return StartsWith(text, "whatsapp:") ? text : converted;
}

MessagePlan PlanWhatsApp(const MessageInput& in, const json::object* stored) {
    // Sends nothing and needs no saved settings, so it must come before the test for them. The
    // "directWa" member marks the answer as one where no provider was called.
    if (in.provider == "direct_wa")
        return Answer(200, R"({"ok":true,"directWa":true,"message":"Opening WhatsApp directly."})");
    if (!stored) return Refuse("Save your WhatsApp Business settings first.");
    const ProviderConfig c(*stored);
    OutboundRequest request;
    if (in.provider == "meta_cloud") {
        if (!c.Has({"phoneNumberId", "accessToken"}) || !c.HeaderSafe({"accessToken"}))
            return Refuse("Save your Meta WhatsApp Phone Number ID & Access Key first.");
        request.url = Url(OutsideService::MetaGraph, "/v21.0/" + Segment(c["phoneNumberId"]) + "/messages");
        request.extraHeaders = {"Authorization: Bearer " + c["accessToken"]};
        request.contentType = kJsonType;
        request.body = R"({"messaging_product":"whatsapp","to":)" + JsonQuote(DigitsOnly(in.recipient)) +
                       R"(,"type":"text","text":{"body":)" + JsonQuote(in.message) + "}}";
    } else if (in.provider == "twilio_wa") {
        if (!c.Has({"accountSid", "authToken", "fromNumber"}) || !c.HeaderSafe({"accountSid", "authToken"}))
            return Refuse("Save Twilio WhatsApp credentials first.");
        // A bare recipient is reduced to digits, so "+1 555 0100" becomes "whatsapp:+15550100".
        // The saved sender gets only the prefix, so its plus sign and spacing go out as saved.
        request = TwilioForm(c, WhatsAppAddress(in.recipient, "whatsapp:+" + DigitsOnly(in.recipient)),
                             WhatsAppAddress(c["fromNumber"], "whatsapp:" + c["fromNumber"]), in.message);
    } else if (in.provider == "ultramsg") {
        if (!c.Has({"instanceUrl", "accessToken"}) || !c.HeaderSafe({"accessToken"}))
            return Refuse("Save your WhatsApp Service Link & Access Key first.");
        // The saved value is the complete address, used as it stands; unlike the other providers,
        // no base or path is added.
        request.url = c["instanceUrl"];
        request.extraHeaders = {"Authorization: Bearer " + c["accessToken"]};
        request.contentType = kJsonType;
        request.body = R"({"token":)" + JsonQuote(c["accessToken"]) + R"(,"to":)" + JsonQuote(in.recipient) +
                       R"(,"body":)" + JsonQuote(in.message) + "}";
    } else {
        return Refuse("Unsupported WhatsApp provider.");
    }
    return Send(std::move(request), R"({"ok":true,"message":"WhatsApp message sent!"})",
                R"({"ok":false,"error":"Could not send WhatsApp message (code %d). Please check your settings."})");
}

}  // namespace

// A line break ends an HTTP header line, so a value holding CR or LF would run on into a further
// header. Empty text passes; the planners test for missing values separately with Has.
bool IsHeaderSafe(std::string_view value) { return value.find_first_of("\r\n") == std::string_view::npos; }

std::string FailureAnswer(const std::string& format, int status) {
    // Only the first "%d" is replaced, by plain text search and not printf, so other percent signs
    // are left alone. With status 503, "(code %d)" becomes "(code 503)"; a text without the mark
    // comes back unchanged.
    std::string answer = format;
    const size_t at = answer.find("%d");
    if (at != std::string::npos) answer.replace(at, 2, std::to_string(status));
    return answer;
}

// Channel and provider are compared exactly, so they must arrive in lower case, as SendMessage
// makes them. A configuration that is not there reaches the planner as null, which refuses it
// unless the provider needs none ("mspace", "direct_wa").
MessagePlan PlanMessage(const MessageInput& input, const json::object& integrations) {
    if (input.channel == "sms") return PlanSms(input, GetObject(integrations, "smsProviderConfig"));
    if (input.channel == "email") return PlanEmail(input, GetObject(integrations, "emailProviderConfig"));
    if (input.channel == "whatsapp") return PlanWhatsApp(input, GetObject(integrations, "waProviderConfig"));
    return Refuse("Unknown messaging channel.");
}
