/*
 * Checks what PlanMessage decides for a message and a set of saved settings, by reading the plan
 * it returns. Settings text goes through the program's own JSON reader, a fixed sample message is
 * built for a channel and provider, and the two are handed to PlanMessage. The plan either carries
 * a ready answer with a status, names a special route, or holds a request whose address and body
 * are compared. Refusals are driven from a table; the remaining tests cover the routes that need
 * no saved settings, the choice of host and the escaping of saved values.
 */
#include "lib/json/json_reader.h"
#include "workspace/core/build_settings.h"
#include "workspace/messaging/provider_requests.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace json = boost::json;

namespace {

// A literal that does not parse is reported but does not stop the test. The case then runs on with
// an empty object, so the later mismatch usually looks like a missing configuration; read the
// first failure first.
json::object Settings(const std::string& text) {
    auto parsed = ParseJsonObject(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : json::object();
}

// The members are filled by position. If MessageInput gets a new member or another order, texts
// can land in the wrong place and still compile, because neighbouring members take the same kind
// of value.
MessageInput Input(const char* channel, const char* provider) {
    return MessageInput{channel, provider, "+254712345678", "Subject", "Hello", "Orvane Music"};
}

// The settings member is JSON text, parsed anew for its row. The error member is pasted unescaped
// between quotes in the expected answer, so a sentence with a quote or a backslash would need
// escaping there.
struct RefusalCase {
    const char* channel;
    const char* provider;
    const char* settings;
    const char* error;
};

// Every refusal that comes before a request: missing configuration, missing
// credentials (a saved value with a line break that would reach a header
// counts as missing), unknown providers and channels.
const RefusalCase kRefusals[] = {
    {"sms", "twilio", R"({})", "Save your SMS provider credentials first."},
    {"sms", "twilio", R"({"smsProviderConfig":"text"})", "Save your SMS provider credentials first."},
    {"sms", "fax-gateway", R"({})", "Save your SMS provider credentials first."},
    {"sms", "fax-gateway", R"({"smsProviderConfig":{}})", "Unsupported SMS provider."},
    {"sms", "africastalking", R"({"smsProviderConfig":{"username":"u"}})",
     "Save your Africa's Talking Username & Secret Key first."},
    {"sms", "africastalking", R"({"smsProviderConfig":{"username":"u","apiKey":"k\r\nX-Evil: 1"}})",
     "Save your Africa's Talking Username & Secret Key first."},
    {"sms", "twilio", R"({"smsProviderConfig":{"accountSid":"AC1","authToken":"t"}})",
     "Save your Twilio Account ID, Secret Key & From Number first."},
    {"sms", "twilio", R"({"smsProviderConfig":{"accountSid":"AC1\nX: y","authToken":"t","fromNumber":"+1"}})",
     "Save your Twilio Account ID, Secret Key & From Number first."},
    {"sms", "vonage", R"({"smsProviderConfig":{"apiKey":"k"}})", "Save your Vonage Key & Secret first."},
    {"sms", "clicksend", R"({"smsProviderConfig":{"username":"u","apiKey":"  "}})",
     "Save your ClickSend Username & Secret Key first."},
    {"sms", "clicksend", R"({"smsProviderConfig":{"username":"u\rX: 1","apiKey":"k"}})",
     "Save your ClickSend Username & Secret Key first."},
    {"email", "resend", R"({})", "Save your Email provider settings first."},
    {"email", "resend", R"({"emailProviderConfig":{"apiKey":"k"}})",
     "Save your Email Service Key and From Email first."},
    {"email", "postmark", R"({"emailProviderConfig":{"apiKey":"k\nBcc: x","fromEmail":"a@b.c"}})",
     "Save your Email Service Key and From Email first."},
    // The key check comes before the provider is looked at.
    {"email", "pigeon", R"({"emailProviderConfig":{"fromEmail":"a@b.c"}})",
     "Save your Email Service Key and From Email first."},
    {"email", "pigeon", R"({"emailProviderConfig":{"apiKey":"k","fromEmail":"a@b.c"}})",
     "Choose Resend, SendGrid, Brevo, Mailgun, or Postmark."},
    {"email", "mailgun", R"({"emailProviderConfig":{"apiKey":"k","fromEmail":"a@b.c"}})", "Enter your Mailgun domain."},
    {"whatsapp", "meta_cloud", R"({})", "Save your WhatsApp Business settings first."},
    {"whatsapp", "meta_cloud", R"({"waProviderConfig":{"phoneNumberId":"1"}})",
     "Save your Meta WhatsApp Phone Number ID & Access Key first."},
    {"whatsapp", "meta_cloud", R"({"waProviderConfig":{"phoneNumberId":"1","accessToken":"a\rb"}})",
     "Save your Meta WhatsApp Phone Number ID & Access Key first."},
    {"whatsapp", "twilio_wa", R"({"waProviderConfig":{"accountSid":"AC1","fromNumber":"+1"}})",
     "Save Twilio WhatsApp credentials first."},
    {"whatsapp", "ultramsg", R"({"waProviderConfig":{"instanceUrl":"https://x.test/i"}})",
     "Save your WhatsApp Service Link & Access Key first."},
    {"whatsapp", "ultramsg", R"({"waProviderConfig":{"instanceUrl":"https://x.test/i","accessToken":"t\nX: 1"}})",
     "Save your WhatsApp Service Link & Access Key first."},
    {"whatsapp", "telegram", R"({"waProviderConfig":{}})", "Unsupported WhatsApp provider."},
    {"fax", "any", R"({})", "Unknown messaging channel."},
};

}  // namespace

// Several rows differ in one detail to pin the order of the checks. For example, fax-gateway with
// no smsProviderConfig is told to save credentials, while with an empty config object it gets as
// far as "Unsupported SMS provider."
TEST(MessagePlan, RefusesBeforeAnyRequestWithTheProvidersOwnSentence) {
    for (const RefusalCase& row : kRefusals) {
        const MessagePlan plan = PlanMessage(Input(row.channel, row.provider), Settings(row.settings));
        EXPECT_EQ(plan.kind, MessagePlan::Kind::Answer) << row.channel << " " << row.provider << " " << row.settings;
        EXPECT_EQ(plan.status, 422) << row.settings;
        // The whole answer is compared as text, so member order and spacing count as well. The fax
        // row expects exactly {"ok":false,"error":"Unknown messaging channel."}.
        EXPECT_EQ(plan.answer, R"({"ok":false,"error":")" + std::string(row.error) + R"("})") << row.settings;
    }
}

// Neither route is held to the rule that refuses twilio or meta_cloud when the settings are empty:
// mspace gets a kind of its own, and direct_wa gets a finished answer with status 200 instead of
// 422.
TEST(MessagePlan, MspaceAndDirectWhatsAppSendNothingThemselves) {
    EXPECT_EQ(PlanMessage(Input("sms", "mspace"), {}).kind, MessagePlan::Kind::Mspace);
    const MessagePlan direct = PlanMessage(Input("whatsapp", "direct_wa"), {});
    EXPECT_EQ(direct.kind, MessagePlan::Kind::Answer);
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(direct.answer, R"({"ok":true,"directWa":true,"message":"Opening WhatsApp directly."})");
}

TEST(MessagePlan, AfricasTalkingSandboxUserGoesToTheSandboxHost) {
    const char* saved = std::getenv("ORVANE_AFRICASTALKING_BASE");
    // The text is copied before the variable is removed, because the pointer from getenv may no
    // longer be valid after unsetenv.
    const std::string keep = saved ? saved : "";
    ::unsetenv("ORVANE_AFRICASTALKING_BASE");
    // Both pairs must deduce to the same type for the braced list to compile. The user name is
    // written with a capital S and must still select the sandbox base.
    for (const auto& [user, service] : {std::pair{"Sandbox", OutsideService::AfricasTalkingSandbox},
                                        std::pair{"shop", OutsideService::AfricasTalking}}) {
        const MessagePlan plan = PlanMessage(
            Input("sms", "africastalking"),
            Settings(R"({"smsProviderConfig":{"username":")" + std::string(user) + R"(","apiKey":"k"}})"));
        EXPECT_EQ(plan.request.url, BuiltInServiceBase(service) + "/version1/messaging") << user;
    }
    // Without this check the loop above would also pass if both services shared one address, and
    // would prove nothing about the choice between them.
    EXPECT_NE(BuiltInServiceBase(OutsideService::AfricasTalkingSandbox),
              BuiltInServiceBase(OutsideService::AfricasTalking));
    // The old pointer serves just as a flag that the variable was set; the value put back comes
    // from the copy. Later tests in the same process then see the environment they started with.
    if (saved) ::setenv("ORVANE_AFRICASTALKING_BASE", keep.c_str(), 1);
}

// A slash, question mark or hash in a saved account id would otherwise end the segment, or start a
// query or fragment, and so change which address is called. The id AC1/../../x?y# must become
// AC1%2F..%2F..%2Fx%3Fy%23: the dots stay, the three separators are escaped.
TEST(MessagePlan, SavedValuesInAnAddressPathStayOneSegment) {
    const MessagePlan twilio = PlanMessage(
        Input("sms", "twilio"),
        Settings(R"({"smsProviderConfig":{"accountSid":"AC1/../../x?y#","authToken":"t","fromNumber":"+1"}})"));
    EXPECT_NE(twilio.request.url.find("/Accounts/AC1%2F..%2F..%2Fx%3Fy%23/Messages.json"), std::string::npos)
        << twilio.request.url;
    const MessagePlan mailgun = PlanMessage(
        Input("email", "mailgun"),
        Settings(R"({"emailProviderConfig":{"apiKey":"k","fromEmail":"a@b.c","domain":"mg.example.test"}})"));
    // A plain domain name must come through unchanged, so escaping may not touch its dots.
    EXPECT_NE(mailgun.request.url.find("/v3/mg.example.test/messages"), std::string::npos) << mailgun.request.url;
}

// Sender and recipient both already start with "whatsapp:", and the prefix must appear once in the
// result, not twice.
TEST(MessagePlan, TwilioWhatsAppAddressesKeepAWrittenPrefix) {
    const json::object settings =
        Settings(R"({"waProviderConfig":{"accountSid":"AC1","authToken":"t","fromNumber":"whatsapp:+1555"}})");
    MessageInput input = Input("whatsapp", "twilio_wa");
    input.recipient = "whatsapp:+44 7700";
    // The form body escapes the colon as %3A, the plus as %2B and the space as %20. An unescaped
    // plus would be read back as a space in a form body and spoil the number.
    EXPECT_EQ(PlanMessage(input, settings).request.body, "To=whatsapp%3A%2B44%207700&From=whatsapp%3A%2B1555&Body=Hello");
}
