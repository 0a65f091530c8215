#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/core/text_helpers.h"
#include "workspace/messaging/integration_settings.h"

#include <sys/stat.h>

namespace json = boost::json;

namespace {

constexpr char kSaved[] = R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})";
const std::string kLongSecret = "sk_live_0123456789abcdefghijklmnopqrstu";  // 40 characters

// Every provider configured, each secret recognisable (and one short and one non-ASCII).
constexpr char kProviders[] = R"({
  "smsProviderConfig": {"accountSid": "AC-plain-sid-1", "authToken": "SMS-TOKEN-6f1d2c3b4a5e",
                        "apiKey": "SMS-APIKEY-77aa88bb99cc", "API_SECRET": "SMS-SECRET-x1y2z3w4",
                        "fromNumber": "+15550001"},
  "emailProviderConfig": {"apiKey": "MAIL-KEY-a1b2c3d4e5f6g7", "fromEmail": "shop@example.test",
                          "domain": "mg.example.test", "smtpPassword": "pw7chars", "signingKeyHint": "клюЧ-секрет-почты-42"},
  "waProviderConfig": {"phoneNumberId": "1098765", "accessToken": "WA-ACCESS-TOKEN-zz99yy88xx77",
                       "instanceUrl": "https://wa.example.test/i1", "clientSecretKey": 31415926535}
})";
const char* const kProviderSecrets[] = {"SMS-TOKEN-6f1d2c3b4a5e", "SMS-APIKEY-77aa88bb99cc", "SMS-SECRET-x1y2z3w4",
                                        "MAIL-KEY-a1b2c3d4e5f6g7", "pw7chars", "клюЧ-секрет-почты-42",
                                        "WA-ACCESS-TOKEN-zz99yy88xx77", "31415926535"};

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

class IntegrationSettingsTest : public WorkspaceServiceFixture {
protected:
    void SetUp() override { StartWorkspace(); }

    void Save(const std::string& body) {
        const HttpReply reply = Post("/api/orvane/integrations", body);
        EXPECT_EQ(reply.status, 200) << body;
        EXPECT_EQ(reply.body, kSaved);
    }
    json::object View() { return Info()["integrations"].as_object(); }
    json::object Stored() { return ParseObject(folder_.Read("app/data/orvane_integrations.json")); }
};

TEST_F(IntegrationSettingsTest, WithNoDocumentTheViewShowsTheDefaults) {
    const json::object view = View();
    EXPECT_EQ(view.size(), 30u);
    EXPECT_EQ(view.at("paystackCurrency"), "KES");
    EXPECT_EQ(view.at("paypalMode"), "live");
    EXPECT_EQ(view.at("mspaceEndpoint"), json::value(MspaceSendUrlDefault()));
    EXPECT_EQ(view.at("mspaceMethod"), "POST_JSON");
    EXPECT_EQ(view.at("smsProvider"), "mspace");
    EXPECT_EQ(view.at("emailProvider"), "resend");
    EXPECT_EQ(view.at("waProvider"), "direct_wa");
    EXPECT_EQ(view.at("defaultSmsChannel"), "mspace");
    EXPECT_EQ(view.at("notificationsEnabled"), true);
    EXPECT_EQ(view.at("cloudSyncEnabled"), false);
    for (const char* config : {"smsProviderConfig", "emailProviderConfig", "waProviderConfig"})
        EXPECT_EQ(view.at(config), json::object()) << config;
    EXPECT_EQ(view.at("paystackSecretConfigured"), false);
    EXPECT_EQ(view.at("paystackSecretMask"), "");
    EXPECT_TRUE(MspaceSendUrlDefault().rfind("https://", 0) == 0);
    EXPECT_NE(MspaceSendUrlDefault().find("/smsapi/v2/sendtext"), std::string::npos);
}

TEST_F(IntegrationSettingsTest, SecretsAreMaskedAndNeverAnswered) {
    Save(R"({"paystackSecretKey":" )" + kLongSecret + R"( ","paypalClientSecret":"short1",)"
         R"("mspaceApiKey":"ms-key-123456","syncPasskey":"room-pass-99"})");
    const HttpReply info = Get("/api/orvane/info");
    for (const std::string& secret : {kLongSecret, std::string("short1"), std::string("ms-key-123456"),
                                      std::string("room-pass-99")})
        EXPECT_EQ(info.body.find(secret), std::string::npos) << secret;
    json::object view = ParseObject(info.body)["integrations"].as_object();
    EXPECT_EQ(view["paystackSecretConfigured"], true);
    EXPECT_EQ(view["paystackSecretMask"], "sk_li...rstu");
    EXPECT_EQ(view["paypalSecretConfigured"], true);
    EXPECT_EQ(view["paypalSecretMask"], "********");
    EXPECT_EQ(view["mspaceApiKeyMask"], "********");  // too short to show its ends
    EXPECT_EQ(view["syncPasskeyConfigured"], true);
    EXPECT_FALSE(view.contains("syncPasskeyMask"));
    for (const char* secret : {"paystackSecretKey", "paypalClientSecret", "mspaceApiKey", "syncPasskey"})
        EXPECT_FALSE(view.contains(secret)) << secret;
    EXPECT_EQ(Stored()["paystackSecretKey"], json::value(kLongSecret));  // stored trimmed
}

TEST_F(IntegrationSettingsTest, SecretsAreKeptByBlanksAndRemovedByTheClearFlags) {
    Save(R"({"paystackSecretKey":"old-secret-1","paypalClientSecret":"pp-secret-1","mspaceApiKey":"key-1"})");
    Save(R"({"paystackSecretKey":"   ","paypalClientSecret":5,"mspaceApiKey":""})");
    json::object stored = Stored();
    EXPECT_EQ(stored["paystackSecretKey"], "old-secret-1");
    EXPECT_EQ(stored["paypalClientSecret"], "pp-secret-1");
    EXPECT_EQ(stored["mspaceApiKey"], "key-1");

    Save(R"({"paystackSecretKey":"new-secret-2","clearPaystackSecret":true,"clearPaypalSecret":true,)"
         R"("clearMspaceApiKey":"yes"})");
    stored = Stored();
    EXPECT_EQ(stored["paystackSecretKey"], "");
    EXPECT_EQ(stored["paypalClientSecret"], "");
    EXPECT_EQ(stored["mspaceApiKey"], "key-1");  // only a boolean true clears
}

TEST_F(IntegrationSettingsTest, EachMemberIsStoredByItsRule) {
    Save(R"({"paystackCurrency":" ngn ","paypalMode":"Sandbox","syncRoomCode":"abc123","mspaceMethod":"get",)"
         R"("smsProvider":" Twilio ","defaultSmsChannel":"MODEM","mspaceEndpoint":"   ","modemPort":" /dev/ttyUSB0 ",)"
         R"("cloudSyncEnabled":"true","notificationsEnabled":0,"emailProvider":7,"unknownMember":"ignored"})");
    json::object stored = Stored();
    EXPECT_EQ(stored["paystackCurrency"], "NGN");
    EXPECT_EQ(stored["paypalMode"], "sandbox");
    EXPECT_EQ(stored["syncRoomCode"], "ABC123");
    EXPECT_EQ(stored["mspaceMethod"], "GET");
    EXPECT_EQ(stored["smsProvider"], "twilio");
    EXPECT_EQ(stored["defaultSmsChannel"], "modem");
    EXPECT_EQ(stored["mspaceEndpoint"], json::value(MspaceSendUrlDefault()));
    EXPECT_EQ(stored["modemPort"], "/dev/ttyUSB0");
    EXPECT_EQ(stored["cloudSyncEnabled"], false);
    EXPECT_EQ(stored["notificationsEnabled"], true);
    EXPECT_EQ(stored["emailProvider"], "resend");  // not a text: the default
    EXPECT_FALSE(stored.contains("unknownMember"));
    EXPECT_EQ(stored["paypalClientId"], "");  // untouched members keep their defaults

    Save(R"({"notificationsEnabled":false,"cloudSyncEnabled":true})");
    stored = Stored();
    EXPECT_EQ(stored["notificationsEnabled"], false);
    EXPECT_EQ(stored["cloudSyncEnabled"], true);
    EXPECT_EQ(stored["paystackCurrency"], "NGN");  // members the request does not name are kept
}

TEST_F(IntegrationSettingsTest, ProviderConfigurationsAreReplacedWholeAndOnlyByObjects) {
    Save(R"({"smsProviderConfig":{"apiKey":"k1","username":"u1"}})");
    Save(R"({"smsProviderConfig":"not an object","emailProviderConfig":[1]})");
    EXPECT_EQ(Stored()["smsProviderConfig"], (json::object{{"apiKey", "k1"}, {"username", "u1"}}));
    EXPECT_FALSE(Stored().contains("emailProviderConfig"));
    Save(R"({"smsProviderConfig":{"accountSid":"AC1"}})");
    EXPECT_EQ(View()["smsProviderConfig"], (json::object{{"accountSid", "AC1"}}));
}

TEST_F(IntegrationSettingsTest, ACorruptDocumentIsReplacedByDefaultsPlusTheRequest) {
    WriteApp("data/orvane_integrations.json", R"(["wrong","kind"])");
    EXPECT_EQ(View()["paystackCurrency"], "KES");
    for (const char* body : {"", "not json", "[1,2]"}) Save(body);  // nothing named, nothing changed
    Save(R"({"defaultPrinter":" Receipt-80 "})");
    json::object stored = Stored();
    EXPECT_EQ(stored["defaultPrinter"], "Receipt-80");
    EXPECT_EQ(stored["paystackCurrency"], "KES");
    EXPECT_EQ(stored["notificationsEnabled"], true);
    EXPECT_EQ(stored.size(), DefaultIntegrations().size());
}

TEST_F(IntegrationSettingsTest, ProviderSecretsAreMaskedInTheInfoAnswer) {
    Save(kProviders);
    const HttpReply info = Get("/api/orvane/info");
    for (const char* secret : kProviderSecrets) EXPECT_EQ(info.body.find(secret), std::string::npos) << secret;

    const json::object view = ParseObject(info.body)["integrations"].as_object();
    const json::object& sms = view.at("smsProviderConfig").as_object();
    EXPECT_EQ(sms.at("authToken"), json::value(MaskSecret("SMS-TOKEN-6f1d2c3b4a5e")));
    EXPECT_EQ(sms.at("authToken"), "SMS-T...4a5e");
    EXPECT_EQ(sms.at("apiKey"), "SMS-A...99cc");
    EXPECT_EQ(sms.at("API_SECRET"), "SMS-S...z3w4");
    EXPECT_EQ(sms.at("accountSid"), "AC-plain-sid-1");  // not a secret: shown as stored
    EXPECT_EQ(sms.at("fromNumber"), "+15550001");
    const json::object& email = view.at("emailProviderConfig").as_object();
    EXPECT_EQ(email.at("smtpPassword"), "********");
    EXPECT_EQ(email.at("signingKeyHint"), "клюЧ-...ы-42");
    EXPECT_EQ(email.at("fromEmail"), "shop@example.test");
    const json::object& whatsapp = view.at("waProviderConfig").as_object();
    EXPECT_EQ(whatsapp.at("accessToken"), "WA-AC...xx77");
    EXPECT_EQ(whatsapp.at("clientSecretKey"), "");  // not a text: nothing of it is shown
    EXPECT_EQ(whatsapp.at("instanceUrl"), "https://wa.example.test/i1");
}

TEST_F(IntegrationSettingsTest, AFormSentBackWithMasksKeepsTheSecrets) {
    Save(kProviders);
    json::object view = View();
    // The interface sends the configurations back as it shows them, with a few edits.
    json::object sms = view.at("smsProviderConfig").as_object();
    sms["fromNumber"] = "+15550002";
    sms["apiKey"] = "  ";                                  // blank keeps the stored key
    sms["authToken"] = "SMS-TOKEN-new-value-0000000";      // a new value replaces it
    json::object email = view.at("emailProviderConfig").as_object();
    email["newSecretToken"] = "";                          // nothing stored for it: stays blank
    email.erase("domain");                                 // the object is still replaced whole
    const json::object request{{"smsProviderConfig", sms},
                               {"emailProviderConfig", email},
                               {"waProviderConfig", view.at("waProviderConfig")}};
    Save(JsonText(request));

    const json::object original = ParseObject(kProviders);
    json::object stored = Stored();
    json::object expectedSms = original.at("smsProviderConfig").as_object();
    expectedSms["fromNumber"] = "+15550002";
    expectedSms["authToken"] = "SMS-TOKEN-new-value-0000000";
    EXPECT_EQ(stored["smsProviderConfig"], expectedSms);
    json::object expectedEmail = original.at("emailProviderConfig").as_object();
    expectedEmail.erase("domain");
    expectedEmail["newSecretToken"] = "";
    EXPECT_EQ(stored["emailProviderConfig"], expectedEmail);
    EXPECT_EQ(stored["waProviderConfig"], original.at("waProviderConfig"));
}

TEST_F(IntegrationSettingsTest, TheDocumentAndItsFolderAreReadableByTheAccountOnly) {
    Save(R"({"paystackSecretKey":"sk_live_private"})");
    EXPECT_EQ(ModeOf(AppPath("data")), 0700u);
    EXPECT_EQ(ModeOf(AppPath("data/orvane_integrations.json")), 0600u);
}
