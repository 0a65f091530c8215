#include "platform/file_io.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/messaging/integration_settings.h"

namespace json = boost::json;

namespace {

constexpr char kSaved[] = R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})";
const std::string kLongSecret = "sk_live_0123456789abcdefghijklmnopqrstu";  // 40 characters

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
    EXPECT_EQ(view["mspaceApiKeyMask"], "ms-ke...3456");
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
