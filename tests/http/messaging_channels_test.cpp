/*
 * Sends messages through the workspace service and checks the HTTP request each provider would
 * receive, with a fake web server in the providers' place. For each table row the test saves the
 * settings, prepares the fake's answer for the row's path, sends one message and reads back what
 * the fake recorded. Base addresses come from environment variables or the saved settings, so both
 * have to point at the fake before a message goes out. The second test covers refused input and
 * provider failures.
 */
#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_writer.h"
#include "tests/support/environment_scope.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/workspace_fixture.h"

namespace json = boost::json;

namespace {

// Ultramsg has no entry because its address comes from the saved instanceUrl.
constexpr const char* kProviderBases[] = {
    "ORVANE_AFRICASTALKING_BASE", "ORVANE_TWILIO_BASE",   "ORVANE_VONAGE_BASE",   "ORVANE_CLICKSEND_BASE",
    "ORVANE_RESEND_BASE",         "ORVANE_SENDGRID_BASE", "ORVANE_BREVO_BASE",    "ORVANE_MAILGUN_BASE",
    "ORVANE_POSTMARK_BASE",       "ORVANE_META_GRAPH_BASE",
};

std::string Basic(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + Base64Encode(user + ":" + password);
}

// One provider: what is saved, what is sent, and the request the provider must see.
struct ProviderCase {
    const char* channel;
    const char* provider;
    std::string config;     // the saved configuration object
    const char* recipient;
    // Also the key under which the fake keeps answers and counts requests. It has to differ
    // between rows, since the test expects exactly one hit per path; the two Twilio rows differ by
    // account.
    std::string path;
    std::string header;     // one header line that must be there ("" for none)
    std::string contentType;
    std::string body;       // as the provider receives it
    std::string success;
};

// Quotes, a line break, an ampersand and a percent sign make a missing escape visible in JSON or
// form bodies.
constexpr char kMessage[] = "Say \"hi\"\nto Ann & Bob / 50%";
constexpr char kSubject[] = "Orvane Music: Offline Player Notification";

std::vector<ProviderCase> ProviderCases(const std::string& ultramsgUrl) {
    // Left open in the middle of the JSON string: a row appends the provider name, the closing
    // quote and the brace.
    const std::string sms = R"({"ok":true,"message":"SMS sent via )";
    const std::string email = R"({"ok":true,"message":"Email sent cleanly!"})";
    const std::string whatsapp = R"({"ok":true,"message":"WhatsApp message sent!"})";
    // Form bodies write a space as %20, not as a plus, and the line break as %0A.
    const std::string encoded = "Say%20%22hi%22%0Ato%20Ann%20%26%20Bob%20%2F%2050%25";
    // Brings its own surrounding quotes, so rows place it directly after a colon.
    const std::string quoted = R"("Say \"hi\"\nto Ann & Bob / 50%")";
    // Recipients are rewritten per provider: Vonage and Meta get bare digits, so "+254 712 345
    // 678" becomes 254712345678, while twilio_wa drops the spaces and adds a plus, so "0712 345
    // 678" becomes whatsapp:+0712345678 before encoding. The Vonage and SendGrid rows save no
    // sender name and expect the default one. JSON bodies are compared as text, so the order of
    // members counts.
    return {
        {"sms", "africastalking", R"({"username":"shop1","apiKey":"AT-KEY-1","senderId":"SHOP"})", "+254712345678",
         "/version1/messaging", "apiKey: AT-KEY-1", "application/x-www-form-urlencoded",
         "username=shop1&to=%2B254712345678&message=" + encoded + "&from=SHOP", sms + "Africa's Talking!\"}"},
        {"sms", "twilio", R"({"accountSid":"AC123","authToken":"tw-token","fromNumber":"+15550001"})",
         "+254712345678", "/2010-04-01/Accounts/AC123/Messages.json", Basic("AC123", "tw-token"),
         "application/x-www-form-urlencoded", "To=%2B254712345678&From=%2B15550001&Body=" + encoded,
         sms + "Twilio!\"}"},
        {"sms", "vonage", R"({"apiKey":"vk-1","apiSecret":"vs-2"})", "+254 712 345 678", "/sms/json", "",
         "application/json",
         R"({"api_key":"vk-1","api_secret":"vs-2","from":"Orvane Music: Offline Player","to":"254712345678","text":)" +
             quoted + "}",
         sms + "Vonage!\"}"},
        {"sms", "clicksend", R"({"username":"cs-user","apiKey":"cs-key"})", "+254712345678", "/v3/sms/send",
         Basic("cs-user", "cs-key"), "application/json",
         R"({"messages":[{"source":"orvane","body":)" + quoted + R"(,"to":"+254712345678"}]})",
         sms + "ClickSend!\"}"},
        {"email", "resend", R"({"apiKey":"re-key","fromEmail":"shop@example.test","fromName":"Ann's Shop"})",
         "ann@example.test", "/emails", "Authorization: Bearer re-key", "application/json",
         R"({"from":"Ann's Shop <shop@example.test>","to":["ann@example.test"],"subject":")" + std::string(kSubject) +
             R"(","text":)" + quoted + "}",
         email},
        {"email", "sendgrid", R"({"apiKey":"sg-key","fromEmail":"shop@example.test"})", "ann@example.test",
         "/v3/mail/send", "Authorization: Bearer sg-key", "application/json",
         R"({"personalizations":[{"to":[{"email":"ann@example.test"}]}],"from":{"email":"shop@example.test","name":"Orvane Music: Offline Player"},"subject":")" +
             std::string(kSubject) + R"(","content":[{"type":"text/plain","value":)" + quoted + "}]}",
         email},
        {"email", "brevo", R"({"apiKey":"bv-key","fromEmail":"shop@example.test","fromName":"Shop"})",
         "ann@example.test", "/v3/smtp/email", "api-key: bv-key", "application/json",
         R"({"sender":{"email":"shop@example.test","name":"Shop"},"to":[{"email":"ann@example.test"}],"subject":")" +
             std::string(kSubject) + R"(","textContent":)" + quoted + "}",
         email},
        {"email", "mailgun",
         R"({"apiKey":"mg-key","fromEmail":"shop@example.test","fromName":"Shop","domain":"mg.example.test"})",
         "ann@example.test", "/v3/mg.example.test/messages", Basic("api", "mg-key"),
         "application/x-www-form-urlencoded",
         "from=Shop%20%3Cshop%40example.test%3E&to=ann%40example.test&subject=Orvane%20Music%3A%20Offline%20Player%"
         "20Notification&text=" + encoded,
         email},
        {"email", "postmark", R"({"apiKey":"pm-key","fromEmail":"shop@example.test","fromName":"Shop"})",
         "ann@example.test", "/email", "X-Postmark-Server-Token: pm-key", "application/json",
         R"({"From":"shop@example.test","To":"ann@example.test","Subject":")" + std::string(kSubject) +
             R"(","TextBody":)" + quoted + "}",
         email},
        {"whatsapp", "meta_cloud", R"({"phoneNumberId":"1098765","accessToken":"EAAG-token"})", "+254 712-345678",
         "/v21.0/1098765/messages", "Authorization: Bearer EAAG-token", "application/json",
         R"({"messaging_product":"whatsapp","to":"254712345678","type":"text","text":{"body":)" + quoted + "}}",
         whatsapp},
        {"whatsapp", "twilio_wa", R"({"accountSid":"AC9","authToken":"wa-token","fromNumber":"+15550001"})",
         "0712 345 678", "/2010-04-01/Accounts/AC9/Messages.json", Basic("AC9", "wa-token"),
         "application/x-www-form-urlencoded",
         "To=whatsapp%3A%2B0712345678&From=whatsapp%3A%2B15550001&Body=" + encoded, whatsapp},
        {"whatsapp", "ultramsg", R"({"instanceUrl":")" + ultramsgUrl + R"(","accessToken":"um-token"})",
         "+254712345678", "/instance7/messages/chat", "Authorization: Bearer um-token", "application/json",
         R"({"token":"um-token","to":"+254712345678","body":)" + quoted + "}", whatsapp},
    };
}

}  // namespace

class MessagingChannelsTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override {
        for (const char* name : kProviderBases) environment_.Set(name, provider_.Url(""));
        StartWorkspace();
    }

    // A failed ASSERT returns from this helper only, so the calling test goes on after it.
    void SaveSettings(const std::string& body) {
        ASSERT_EQ(Post("/api/orvane/integrations", body).status, 200) << body;
    }

    EnvironmentScope environment_;
    FakeWebServer provider_;
};

TEST_F(MessagingChannelsTest, EachProviderGetsItsOwnRequest) {
    for (const ProviderCase& row : ProviderCases(provider_.Url("/instance7/messages/chat"))) {
        SCOPED_TRACE(std::string(row.channel) + " " + row.provider);
        // The settings members are smsProviderConfig, emailProviderConfig and waProviderConfig, so
        // only whatsapp is shortened. A std::string on one side makes == compare text instead of
        // pointers.
        const std::string member = std::string(row.channel == std::string("whatsapp") ? "wa" : row.channel) +
                                   "ProviderConfig";
        SaveSettings(R"({")" + member + R"(":)" + row.config + "}");
        // One of them answers 202, which counts as delivered too.
        provider_.Answer(row.path, {FakeAnswer::Kind::Fixed, row.provider == std::string("sendgrid") ? 202 : 200,
                                    "application/json", R"({"id":"m-1"})"});

        // The channel goes out in upper case although the table has it in lower case, so the
        // service has to match it without regard to case.
        json::object request{{"channel", ToUpperAscii(row.channel)}, {"provider", row.provider},
                             {"recipient", row.recipient}, {"message", kMessage}};
        const HttpReply reply = Post("/api/orvane/messaging/send", JsonText(request));
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, row.success);

        // Stops here when nothing arrived, because back() on an empty list of bodies below would
        // be undefined.
        ASSERT_EQ(provider_.Hits(row.path), 1);
        const std::string head = provider_.LastRequest(row.path);
        EXPECT_EQ(head.rfind("POST " + row.path + " HTTP/1.1\r\n", 0), 0u) << head;
        if (!row.header.empty()) {
            // The line end is part of the search, so a credential followed by extra characters
            // does not match.
            EXPECT_NE(head.find(row.header + "\r\n"), std::string::npos) << head;
        }
        EXPECT_NE(head.find("Content-Type: " + row.contentType + "\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("Accept: application/json\r\n"), std::string::npos) << head;
        // The recorded body ends with CR LF, which the table rows leave out.
        EXPECT_EQ(provider_.Bodies(row.path).back(), row.body + "\r\n");
        if (row.contentType == "application/json") {
            // The expected bodies are glued together from pieces, so this makes sure the text just
            // compared is valid JSON at all.
            EXPECT_TRUE(ParseJson(row.body)) << row.body;
        }
    }
}

TEST_F(MessagingChannelsTest, RefusalsAndFailuresNameNoProviderAnswer) {
    SaveSettings(R"({"smsProvider":"twilio","smsProviderConfig":{"accountSid":"AC123","authToken":"tw-secret-77","fromNumber":"+1555"}})");
    const std::string path = "/2010-04-01/Accounts/AC123/Messages.json";
    // The fake's answer repeats the saved token. The expected reply holds just the provider name
    // and status code, so passing on the provider's text would fail the exact comparison.
    provider_.Answer(path, {FakeAnswer::Kind::Fixed, 400, "application/json", R"({"detail":"tw-secret-77 bad"})"});

    const struct {
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {R"({"message":"hi"})", 422, R"({"ok":false,"error":"Enter recipient and message first."})"},
        {R"({"recipient":"   ","message":"hi"})", 422, R"({"ok":false,"error":"Enter recipient and message first."})"},
        {R"({"channel":"fax","recipient":"+1","message":"hi"})", 422,
         R"({"ok":false,"error":"Unknown messaging channel."})"},
        // The saved provider is used when the request names none.
        {R"({"recipient":"+1","message":"hi"})", 502,
         R"({"ok":false,"error":"Could not send via Twilio (code 400). Please check your settings."})"},
    };
    for (const auto& row : cases) {
        const HttpReply reply = Post("/api/orvane/messaging/send", row.body);
        EXPECT_EQ(reply.status, row.status) << row.body;
        EXPECT_EQ(reply.body, row.answer) << row.body;
    }
    // The first three rows are refused before anything is sent. Only the last reaches Twilio, and
    // as it names no channel it also shows that SMS is the default.
    EXPECT_EQ(provider_.Hits(path), 1);

    // Nobody listening: code 0.
    FakeWebServer* gone = new FakeWebServer();
    // The address must be read while the server object exists. Deleting the object then leaves a
    // well-formed URL with no listener behind it.
    const std::string closedBase = gone->Url("");
    delete gone;
    // Changed while the service runs, so the base address must be looked up when a message is sent
    // and not kept from the start.
    environment_.Set("ORVANE_TWILIO_BASE", closedBase);
    const HttpReply unreachable = Post("/api/orvane/messaging/send", R"({"recipient":"+1","message":"hi"})");
    EXPECT_EQ(unreachable.status, 502);
    EXPECT_EQ(unreachable.body, R"({"ok":false,"error":"Could not send via Twilio (code 0). Please check your settings."})");
}
