#include "workspace/messaging/integration_settings.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"

#include <string_view>

namespace {

namespace json = boost::json;

// How one member of a save request becomes the stored value.
enum class SaveRule {
    Text,           // trimmed
    UpperText,      // trimmed, upper case
    LowerText,      // trimmed, lower case
    Secret,         // trimmed, stored only when not empty
    ClearFlag,      // true empties `target`
    EndpointText,   // trimmed; blank stores the MSpace default
    ProviderConfig, // only an object, which replaces the stored one; a secret member
                    // sent blank or as its mask keeps the stored value
    BoolOrFalse,    // a non-boolean stores false
    BoolOrTrue,     // a non-boolean stores true
};

struct SaveRow {
    std::string_view member;
    SaveRule rule;
    std::string_view fallback = {};  // for text rules, when the request member is not a text
    std::string_view target = {};    // for ClearFlag
};

constexpr SaveRow kSaveRows[] = {
    {"paystackPublicKey", SaveRule::Text},
    {"paystackSecretKey", SaveRule::Secret},
    {"clearPaystackSecret", SaveRule::ClearFlag, {}, "paystackSecretKey"},
    {"paystackCurrency", SaveRule::UpperText, "KES"},
    {"paypalClientId", SaveRule::Text},
    {"paypalClientSecret", SaveRule::Secret},
    {"clearPaypalSecret", SaveRule::ClearFlag, {}, "paypalClientSecret"},
    {"paypalMode", SaveRule::LowerText, "live"},
    {"mspaceEndpoint", SaveRule::EndpointText},
    {"mspaceApiKey", SaveRule::Secret},
    {"clearMspaceApiKey", SaveRule::ClearFlag, {}, "mspaceApiKey"},
    {"mspaceUsername", SaveRule::Text},
    {"mspaceSenderId", SaveRule::Text},
    {"mspaceMethod", SaveRule::UpperText, "POST_JSON"},
    {"smsProvider", SaveRule::LowerText, "mspace"},
    {"smsProviderConfig", SaveRule::ProviderConfig},
    {"emailProvider", SaveRule::LowerText, "resend"},
    {"emailProviderConfig", SaveRule::ProviderConfig},
    {"waProvider", SaveRule::LowerText, "direct_wa"},
    {"waProviderConfig", SaveRule::ProviderConfig},
    {"defaultSmsChannel", SaveRule::LowerText, "mspace"},
    {"defaultPrinter", SaveRule::Text},
    {"modemPort", SaveRule::Text},
    {"modemModel", SaveRule::Text},
    {"simNetwork", SaveRule::Text},
    {"syncRoomCode", SaveRule::UpperText},
    {"syncPasskey", SaveRule::Secret},
    {"cloudSyncEnabled", SaveRule::BoolOrFalse},
    {"notificationsEnabled", SaveRule::BoolOrTrue},
};

// Members of a provider configuration that hold credentials: their names
// contain "key", "secret", "token" or "password" in any letter case.
bool IsSecretMember(std::string_view name) {
    const std::string lower = ToLowerAscii(name);
    for (const std::string_view word : {"key", "secret", "token", "password"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string StoredMask(const json::value& stored) {
    return stored.is_string() ? MaskSecret(std::string_view(stored.as_string())) : std::string();
}

// What answers show of a provider configuration: each secret member as its mask.
json::object MaskedProviderConfig(const json::object& stored) {
    json::object shown = stored;
    for (auto& member : shown)
        if (IsSecretMember(member.key())) member.value() = StoredMask(member.value());
    return shown;
}

// The configuration to store from the one sent: a secret member sent blank or
// as the mask of the stored value keeps the stored value, so a form sent back
// unchanged never replaces a secret with its mask.
json::object WithStoredSecretsKept(const json::object& sent, const json::object* stored) {
    json::object kept = sent;
    if (!stored) return kept;
    for (auto& member : kept) {
        if (!IsSecretMember(member.key()) || !member.value().is_string()) continue;
        const auto previous = stored->find(member.key());
        if (previous == stored->end()) continue;
        const std::string_view text = TrimView(std::string_view(member.value().as_string()));
        if (text.empty() || text == StoredMask(previous->value())) member.value() = previous->value();
    }
    return kept;
}

void ApplyRow(const SaveRow& row, const json::object& request, json::object& settings) {
    const std::string text = GetTrimmedString(request, row.member, row.fallback);
    switch (row.rule) {
        case SaveRule::Text: settings[row.member] = text; break;
        case SaveRule::UpperText: settings[row.member] = ToUpperAscii(text); break;
        case SaveRule::LowerText: settings[row.member] = ToLowerAscii(text); break;
        case SaveRule::Secret:
            if (!text.empty()) settings[row.member] = text;
            break;
        case SaveRule::ClearFlag:
            if (GetBool(request, row.member, false)) settings[row.target] = "";
            break;
        case SaveRule::EndpointText: settings[row.member] = text.empty() ? MspaceSendUrlDefault() : text; break;
        case SaveRule::ProviderConfig:
            if (const json::object* replacement = GetObject(request, row.member))
                settings[row.member] = WithStoredSecretsKept(*replacement, GetObject(settings, row.member));
            break;
        case SaveRule::BoolOrFalse: settings[row.member] = GetBool(request, row.member, false); break;
        case SaveRule::BoolOrTrue: settings[row.member] = GetBool(request, row.member, true); break;
    }
}

bool IsSet(const json::object& settings, std::string_view member) {
    return !GetTrimmedString(settings, member).empty();
}

json::object MaskedConfigOrEmpty(const json::object& settings, std::string_view member) {
    const json::object* stored = GetObject(settings, member);
    return stored ? MaskedProviderConfig(*stored) : json::object();
}

}  // namespace

std::string MspaceSendUrlDefault() { return OutsideServiceBase(OutsideService::Mspace) + "/smsapi/v2/sendtext"; }

json::object DefaultIntegrations() {
    return json::object{
        {"paystackPublicKey", ""},   {"paystackSecretKey", ""},
        {"paystackCurrency", "KES"}, {"paypalClientId", ""},
        {"paypalClientSecret", ""},  {"paypalMode", "live"},
        {"mspaceEndpoint", MspaceSendUrlDefault()},
        {"mspaceApiKey", ""},        {"mspaceUsername", ""},
        {"mspaceSenderId", ""},      {"mspaceMethod", "POST_JSON"},
        {"defaultSmsChannel", "mspace"},
        {"defaultPrinter", ""},      {"modemPort", ""},
        {"modemModel", ""},          {"simNetwork", ""},
        {"syncRoomCode", ""},        {"syncPasskey", ""},
        {"cloudSyncEnabled", false}, {"lastCloudSyncAt", ""},
        {"notificationsEnabled", true},
    };
}

json::object LoadIntegrations(TOrvaneManager& manager) {
    json::value document = manager.LoadDocument(manager.DataPath(kIntegrationsDocument), DocumentKind::Object,
                                                [] { return json::value(DefaultIntegrations()); });
    return std::move(document.as_object());
}

json::object IntegrationsView(TOrvaneManager& manager) {
    const json::object stored = LoadIntegrations(manager);
    const auto text = [&stored](std::string_view member, std::string_view fallback = {}) {
        return GetString(stored, member, fallback);
    };
    return json::object{
        {"paystackPublicKey", text("paystackPublicKey")},
        {"paystackSecretConfigured", IsSet(stored, "paystackSecretKey")},
        {"paystackSecretMask", MaskSecret(text("paystackSecretKey"))},
        {"paystackCurrency", text("paystackCurrency", "KES")},
        {"paypalClientId", text("paypalClientId")},
        {"paypalSecretConfigured", IsSet(stored, "paypalClientSecret")},
        {"paypalSecretMask", MaskSecret(text("paypalClientSecret"))},
        {"paypalMode", text("paypalMode", "live")},
        {"mspaceEndpoint", text("mspaceEndpoint", MspaceSendUrlDefault())},
        {"mspaceApiKeyConfigured", IsSet(stored, "mspaceApiKey")},
        {"mspaceApiKeyMask", MaskSecret(text("mspaceApiKey"))},
        {"mspaceUsername", text("mspaceUsername")},
        {"mspaceSenderId", text("mspaceSenderId")},
        {"mspaceMethod", text("mspaceMethod", "POST_JSON")},
        {"smsProvider", text("smsProvider", "mspace")},
        {"smsProviderConfig", MaskedConfigOrEmpty(stored, "smsProviderConfig")},
        {"emailProvider", text("emailProvider", "resend")},
        {"emailProviderConfig", MaskedConfigOrEmpty(stored, "emailProviderConfig")},
        {"waProvider", text("waProvider", "direct_wa")},
        {"waProviderConfig", MaskedConfigOrEmpty(stored, "waProviderConfig")},
        {"defaultSmsChannel", text("defaultSmsChannel", "mspace")},
        {"defaultPrinter", text("defaultPrinter")},
        {"modemPort", text("modemPort")},
        {"modemModel", text("modemModel")},
        {"simNetwork", text("simNetwork")},
        {"syncRoomCode", text("syncRoomCode")},
        {"syncPasskeyConfigured", IsSet(stored, "syncPasskey")},
        {"cloudSyncEnabled", GetBool(stored, "cloudSyncEnabled", false)},
        {"lastCloudSyncAt", text("lastCloudSyncAt")},
        {"notificationsEnabled", GetBool(stored, "notificationsEnabled", true)},
    };
}

Status SaveIntegrations(TOrvaneManager& manager, const json::object& request) {
    std::lock_guard guard(manager.Lock);
    json::object settings = LoadIntegrations(manager);
    for (const SaveRow& row : kSaveRows)
        if (request.contains(row.member)) ApplyRow(row, request, settings);
    return manager.SaveDocument(manager.DataPath(kIntegrationsDocument), settings);
}
