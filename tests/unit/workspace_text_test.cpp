#include "workspace/core/build_settings.h"
#include "workspace/core/machine_identity.h"
#include "workspace/core/text_helpers.h"
#include "lib/crypto/digest.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Sets environment variables for one test and restores them afterwards.
class EnvironmentScope {
public:
    void Set(const char* name, const char* value) {
        Remember(name);
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    void Remember(const char* name) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct TextCase {
    const char* in;
    const char* out;
};

}  // namespace

TEST(MaskSecret, HidesAllButTheEndsOfLongSecrets) {
    // The ends show only when at least as many characters stay hidden as are shown.
    const TextCase cases[] = {{"", ""},           {"   ", ""},        {"abc", "********"},
                              {"abcdefgh", "********"}, {"abcdefghi", "********"},
                              {"abcdefghijklmnopq", "********"}, {"abcdefghijklmnopqr", "abcde...opqr"},
                              {"  sk_live_0123456789abcdefghijklmnopqrstuv  ", "sk_li...stuv"}};
    for (const auto& c : cases) EXPECT_EQ(MaskSecret(c.in), c.out) << c.in;
}

TEST(DigitsAndPhones, KeepDigitsAndNormaliseKenyanForms) {
    EXPECT_EQ(DigitsOnly("+254 (712) 345-678x"), "254712345678");
    const TextCase phones[] = {
        {"0712 345 678", "+254712345678"},  {"254712345678", "+254712345678"},
        {"712345678", "+254712345678"},     {"110345678", "+254110345678"},
        {"+1 (415) 555-0100", "+14155550100"}, {"no digits", ""},
        {"812345678", "+812345678"},        {"0712", "+0712"},
    };
    for (const auto& c : phones) EXPECT_EQ(NormalizePhone(c.in), c.out) << c.in;
}

TEST(UrlEncodeAndXmlEscape, EscapeEveryUnsafeByte) {
    EXPECT_EQ(UrlEncode("a b&c=d/é~-._"), "a%20b%26c%3Dd%2F%C3%A9~-._");
    EXPECT_EQ(UrlEncode(""), "");
    EXPECT_EQ(XmlEscape("Tom & 'Jerry' <b>\"x\"</b> &lt;"),
              "Tom &amp; &apos;Jerry&apos; &lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp;lt;");
}

TEST(MachineId, HashesTheFourNamesAndTheProgramFolder) {
    const std::string folder = "/opt/apps/music/";
    const std::string expected = Sha256Hex("ORVANE_HW|PC1|||clerk|/opt/apps/music/").substr(0, 12);
    const std::string id = MachineIdFrom({"PC1", "", "", "clerk"}, folder);
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(id.substr(0, 4), "OVM-");
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(id[4 + i], std::toupper(static_cast<unsigned char>(expected[i])));
    EXPECT_NE(MachineIdFrom({"PC1", "", "", "clerk"}, "/opt/apps/other/"), id);
}

TEST(MachineId, ComesFromTheSystemWhateverTheEnvironmentSays) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const MachineNames names = SystemMachineNames();
    EXPECT_EQ(names.computerName, host);
    EXPECT_EQ(names.userName, account->pw_name);
    EXPECT_EQ(names.hostName, "");
    EXPECT_EQ(names.user, "");

    const std::string folder = "/opt/apps/music/";
    const std::string expected = MachineIdFrom({host, "", "", account->pw_name}, folder);
    EnvironmentScope environment;
    const char* variables[] = {"USER", "HOSTNAME", "USERNAME", "COMPUTERNAME"};
    // As a login shell, systemd, a desktop autostart and a stranger's environment would start it.
    const char* settings[][4] = {
        {nullptr, nullptr, nullptr, nullptr},
        {account->pw_name, host, nullptr, nullptr},
        {"someone-else", "other-host", "someone-else", "OTHER-PC"},
        {"", "", "", ""},
    };
    for (const auto& setting : settings) {
        for (size_t i = 0; i < 4; ++i) environment.Set(variables[i], setting[i]);
        EXPECT_EQ(ComputeMachineId(folder), expected) << (setting[0] ? setting[0] : "(unset)");
    }
}

TEST(MaskSecret, CountsCharactersNotBytes) {
    const TextCase cases[] = {
        {"ключ123", "********"},                            // 7 characters, 10 bytes
        {"пароль-секрет", "********"},                      // 13 characters, 24 bytes
        {"éééééabcdefghijklmnop", "ééééé...mnop"},          // 21 characters: the ends are whole characters
        {"sk_live_abcdefghijklmnopqrstuvwxyz€€€€", "sk_li...€€€€"},
        {"  秘密のキー0123456789abcdef  ", "秘密のキー...cdef"},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskSecret(c.in), c.out) << c.in;
}

TEST(LanAddress, TakesTheFirstPrivateLookingAddress) {
    EXPECT_EQ(PickLanAddress({}), "127.0.0.1");
    EXPECT_EQ(PickLanAddress({"127.0.0.1", "169.254.3.4"}), "127.0.0.1");
    EXPECT_EQ(PickLanAddress({"127.0.0.1", "172.99.0.1", "192.168.1.5"}), "172.99.0.1");
    EXPECT_EQ(PickLanAddress({"8.8.8.8", "10.0.0.7"}), "10.0.0.7");
    EXPECT_EQ(PickLanAddress({"192.168.0.20"}), "192.168.0.20");
}

TEST(OutsideServiceBase, TakesATrimmedOverrideWithoutItsTrailingSlash) {
    EnvironmentScope environment;
    const std::string builtIn = BuiltInServiceBase(OutsideService::ProductApi);
    EXPECT_TRUE(builtIn.rfind("https://", 0) == 0) << builtIn;
    EXPECT_NE(builtIn.back(), '/');
    const TextCase cases[] = {
        {"  https://api.example.test/  ", "https://api.example.test"},
        {"http://127.0.0.1:9/base\\", "http://127.0.0.1:9/base"},
        {"https://x.test//", "https://x.test/"},
    };
    for (const auto& c : cases) {
        environment.Set("ORVANE_API_BASE", c.in);
        EXPECT_EQ(OutsideServiceBase(OutsideService::ProductApi), c.out) << c.in;
    }
    environment.Set("ORVANE_API_BASE", "   ");
    EXPECT_EQ(OutsideServiceBase(OutsideService::ProductApi), builtIn);
    environment.Set("ORVANE_MSPACE_BASE", "http://127.0.0.1:5/");
    EXPECT_EQ(OutsideServiceBase(OutsideService::Mspace), "http://127.0.0.1:5");
}
