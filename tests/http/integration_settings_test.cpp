#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "tests/support/environment_scope.h"
#include "tests/support/fake_web_server.h"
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
    void SetUp() override {
        environment_.Set("XDG_CONFIG_HOME", folder_.Path("config"));  // the key that protects stored passwords
        environment_.Set("ORVANE_MSPACE_URL", std::nullopt);
        StartWorkspace();
    }

    void Save(const std::string& body) {
        const HttpReply reply = Post("/api/orvane/integrations", body);
        EXPECT_EQ(reply.status, 200) << body;
        EXPECT_EQ(reply.body, kSaved);
    }
    json::object View() { return Info()["integrations"].as_object(); }
    json::object Stored() { return ParseObject(folder_.Read("app/data/orvane_integrations.json")); }
    // A save that must answer 200; its answer as an object.
    json::object SaveAnswer(const json::object& body) {
        const HttpReply reply = Post("/api/orvane/integrations", JsonText(body));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return ParseObject(reply.body);
    }

    EnvironmentScope environment_;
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

// A client on the network moves a provider's address to a server of its own,
// leaving the key blank: the next send must not hand the stored key to it.
TEST_F(IntegrationSettingsTest, AMovedProviderAddressNeverReceivesTheStoredKey) {
    FakeWebServer provider;
    FakeWebServer intruder("127.0.0.9");
    for (FakeWebServer* server : {&provider, &intruder})
        for (const char* path : {"/smsapi/v2/sendtext", "/wa/send"})
            server->Answer(path, {FakeAnswer::Kind::Fixed, 200, "application/json", R"({"ok":true})"});
    SaveAnswer({{"mspaceEndpoint", provider.Url("/smsapi/v2/sendtext")},
                {"mspaceApiKey", "MSPACE-KEY-0123456789"},
                {"mspaceUsername", "shop"},
                {"mspaceSenderId", "SHOP"},
                {"waProvider", "ultramsg"},
                {"waProviderConfig", json::object{{"instanceUrl", provider.Url("/wa/send")},
                                                  {"accessToken", "WA-TOKEN-0123456789"}}}});

    const json::object moved = SaveAnswer(
        {{"mspaceEndpoint", intruder.Url("/smsapi/v2/sendtext")},
         {"mspaceApiKey", ""},
         {"waProviderConfig", json::object{{"instanceUrl", intruder.Url("/wa/send")}, {"accessToken", ""}}}});
    EXPECT_EQ(moved.at("secretsRemovedFor"), (json::array{"mspaceApiKey", "waProviderConfig"}));
    EXPECT_EQ(moved.at("message"),
              "Saved Paystack, MSpace Bulk SMS & Hardware preferences. The saved keys of MSpace and the WhatsApp "
              "service were removed because their addresses changed: enter them again for the new addresses.");

    const HttpReply sms = Post("/api/orvane/sms/send", R"({"recipients":"0712345678","message":"hi"})");
    EXPECT_EQ(sms.status, 422) << sms.body;
    const HttpReply whatsapp = Post("/api/orvane/messaging/send",
                                    R"({"channel":"whatsapp","provider":"ultramsg","recipient":"+254712345678","message":"hi"})");
    EXPECT_EQ(whatsapp.status, 422) << whatsapp.body;
    EXPECT_EQ(intruder.Hits("/smsapi/v2/sendtext") + intruder.Hits("/wa/send"), 0);
    const std::string stored = folder_.Read("app/data/orvane_integrations.json");
    for (const char* secret : {"MSPACE-KEY-0123456789", "WA-TOKEN-0123456789"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;

    // Keys entered again in the same save as the new address go there.
    EXPECT_EQ(SaveAnswer({{"mspaceEndpoint", provider.Url("/smsapi/v2/sendtext")}, {"mspaceApiKey", "MSPACE-KEY-NEW-42"}}),
              ParseObject(kSaved));
    EXPECT_EQ(Post("/api/orvane/sms/send", R"({"recipients":"0712345678","message":"hi"})").status, 200);
    EXPECT_NE(provider.LastRequest("/smsapi/v2/sendtext").find("apikey: MSPACE-KEY-NEW-42"), std::string::npos);
}

TEST_F(IntegrationSettingsTest, EveryAddressMemberOfAProviderConfigurationKeepsItsSecretsWithIt) {
    struct Case {
        const char* config;
        const char* addressMember;
        const char* secretMember;
        const char* label;
    };
    const Case cases[] = {
        {"waProviderConfig", "instanceUrl", "accessToken", "the WhatsApp service"},
        {"smsProviderConfig", "baseUrl", "apiKey", "the SMS service"},
        {"smsProviderConfig", "API_HOST", "authToken", "the SMS service"},
        {"emailProviderConfig", "endpoint", "apiKey", "the e-mail service"},
        {"emailProviderConfig", "smtpServer", "smtpPassword", "the e-mail service"},
    };
    const std::string secret = "SECRET-VALUE-0123456789";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + "." + c.addressMember);
        const json::object original{{c.addressMember, "https://one.example.test/a"}, {c.secretMember, secret},
                                    {"fromNumber", "+1555"}};
        SaveAnswer({{c.config, original}});
        const auto storedConfig = [&] { return Stored()[c.config].as_object(); };

        // Other members change, the address stays: blanks and masks keep the secret.
        for (const std::string& sent : {std::string(), MaskSecret(secret)}) {
            json::object same = original;
            same[c.secretMember] = sent;
            same["fromNumber"] = "+1666";
            EXPECT_EQ(SaveAnswer({{c.config, same}}), ParseObject(kSaved));
            EXPECT_EQ(storedConfig()[c.secretMember], json::value(secret));
        }

        // Blanks around the address do not move it.
        json::object trimmedOnly = original;
        trimmedOnly[c.addressMember] = " https://one.example.test/a ";
        trimmedOnly[c.secretMember] = "";
        EXPECT_EQ(SaveAnswer({{c.config, trimmedOnly}}), ParseObject(kSaved));
        EXPECT_EQ(storedConfig()[c.secretMember], json::value(secret));
        // The address moves.
        for (const std::string& sent : {std::string(), MaskSecret(secret)}) {
            SaveAnswer({{c.config, original}});
            json::object moved = original;
            moved[c.addressMember] = "https://two.example.test/a";
            moved[c.secretMember] = sent;
            const json::object answer = SaveAnswer({{c.config, moved}});
            EXPECT_EQ(answer.at("secretsRemovedFor"), (json::array{c.config}));
            EXPECT_NE(GetString(answer, "message").find(std::string("The saved key of ") + c.label + " was removed"),
                      std::string::npos)
                << GetString(answer, "message");
            EXPECT_EQ(storedConfig()[c.secretMember], "");
            EXPECT_EQ(storedConfig()[c.addressMember], "https://two.example.test/a");
        }

        // A new secret with the new address is stored; so is an address added where there was none.
        SaveAnswer({{c.config, original}});
        json::object renewed = original;
        renewed[c.addressMember] = "https://three.example.test/a";
        renewed[c.secretMember] = "SECRET-NEW-987654321";
        EXPECT_EQ(SaveAnswer({{c.config, renewed}}), ParseObject(kSaved));
        EXPECT_EQ(storedConfig()[c.secretMember], "SECRET-NEW-987654321");
        SaveAnswer({{c.config, json::object{{c.secretMember, secret}}}});
        const json::object added = SaveAnswer(
            {{c.config, json::object{{c.secretMember, ""}, {c.addressMember, "https://four.example.test/"}}}});
        EXPECT_EQ(added.at("secretsRemovedFor"), (json::array{c.config}));
        EXPECT_EQ(storedConfig()[c.secretMember], "");
    }
}

TEST_F(IntegrationSettingsTest, TheMspaceKeyStaysWithItsEndpoint) {
    SaveAnswer({{"mspaceApiKey", "MS-KEY-123456789"}});
    // Sending the default address again (blank stores the default) moves nothing.
    EXPECT_EQ(SaveAnswer({{"mspaceEndpoint", ""}, {"mspaceUsername", "shop"}}), ParseObject(kSaved));
    EXPECT_EQ(SaveAnswer({{"mspaceEndpoint", MspaceSendUrlDefault()}}), ParseObject(kSaved));
    EXPECT_EQ(Stored()["mspaceApiKey"], "MS-KEY-123456789");

    const json::object moved = SaveAnswer({{"mspaceEndpoint", "https://sms.example.test/send"}, {"mspaceApiKey", "  "}});
    EXPECT_EQ(moved.at("secretsRemovedFor"), json::array{"mspaceApiKey"});
    EXPECT_EQ(moved.at("message"), "Saved Paystack, MSpace Bulk SMS & Hardware preferences. The saved key of MSpace "
                                   "was removed because its address changed: enter it again for the new address.");
    EXPECT_EQ(Stored()["mspaceApiKey"], "");
    // Nothing was stored, so moving again has nothing to say.
    EXPECT_EQ(SaveAnswer({{"mspaceEndpoint", "https://sms2.example.test/send"}}), ParseObject(kSaved));
    EXPECT_EQ(Stored()["mspaceEndpoint"], "https://sms2.example.test/send");
}

TEST_F(IntegrationSettingsTest, TheTeamSyncPasswordIsStoredProtected) {
    Save(R"({"syncRoomCode":"room-1","syncPasskey":"  room-pass-99  "})");
    const std::string stored = GetString(Stored(), "syncPasskey");
    EXPECT_TRUE(stored.starts_with("ovdp1:")) << stored;
    EXPECT_EQ(folder_.Read("app/data/orvane_integrations.json").find("room-pass-99"), std::string::npos);
    EXPECT_EQ(SavedSyncPasskey(Stored()), "room-pass-99");
    EXPECT_EQ(View()["syncPasskeyConfigured"], true);
    EXPECT_EQ(Get("/api/orvane/info").body.find("room-pass-99"), std::string::npos);

    // A blank keeps it; a plain one left by an older version is protected at the next save of any member.
    Save(R"({"syncPasskey":" "})");
    EXPECT_EQ(SavedSyncPasskey(Stored()), "room-pass-99");
    json::object old = Stored();
    old["syncPasskey"] = "plain-old-pass";
    WriteApp("data/orvane_integrations.json", JsonText(old));
    EXPECT_EQ(View()["syncPasskeyConfigured"], true);
    Save(R"({"defaultPrinter":"Receipt-80"})");
    EXPECT_TRUE(GetString(Stored(), "syncPasskey").starts_with("ovdp1:"));
    EXPECT_EQ(folder_.Read("app/data/orvane_integrations.json").find("plain-old-pass"), std::string::npos);
    EXPECT_EQ(SavedSyncPasskey(Stored()), "plain-old-pass");
}
