#include "workspace/messaging/integration_settings.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"
#include "workspace/core/workspace_answers.h"
#include "platform/protected_secret.h"

#include <string_view>
#include <vector>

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
                    // sent blank or as its mask keeps the stored value while the
                    // provider's address stays the same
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

// Members of a provider configuration that say where the provider is reached:
// their names contain "url", "host", "endpoint" or "server" in any letter case.
bool IsAddressMember(std::string_view name) {
    if (IsSecretMember(name)) return false;
    const std::string lower = ToLowerAscii(name);
    for (const std::string_view word : {"url", "host", "endpoint", "server"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// A member's value as compared between two saves: text trimmed, a missing member empty.
std::string ComparedValue(const json::object& config, std::string_view member) {
    const json::value* value = config.if_contains(member);
    if (!value) return {};
    if (value->is_string()) return std::string(TrimView(std::string_view(value->as_string())));
    return JsonText(*value);
}

bool AddressChanged(const json::object& sent, const json::object& stored) {
    for (const json::object* side : {&sent, &stored})
        for (const auto& member : *side)
            if (IsAddressMember(member.key()) && ComparedValue(sent, member.key()) != ComparedValue(stored, member.key()))
                return true;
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

bool IsSetValue(const json::value& value) {
    return value.is_string() ? !TrimView(std::string_view(value.as_string())).empty() : !value.is_null();
}

// The configuration to store from the one sent: a secret member sent blank or
// as the mask of the stored value keeps the stored value, so a form sent back
// unchanged never replaces a secret with its mask. When the provider's address
// changes, the stored secrets stay behind (they were meant for the old
// address): such a member is stored empty and `secretsDropped` is set.
json::object WithStoredSecretsKept(const json::object& sent, const json::object* stored, bool& secretsDropped) {
    json::object kept = sent;
    if (!stored) return kept;
    const bool moved = AddressChanged(sent, *stored);
    for (auto& member : kept) {
        if (!IsSecretMember(member.key()) || !member.value().is_string()) continue;
        const auto previous = stored->find(member.key());
        if (previous == stored->end()) continue;
        const std::string_view text = TrimView(std::string_view(member.value().as_string()));
        if (!text.empty() && text != StoredMask(previous->value())) continue;  // a new secret
        if (!moved) {
            member.value() = previous->value();
        } else {
            member.value() = "";
            if (IsSetValue(previous->value())) secretsDropped = true;
        }
    }
    if (moved)
        for (const auto& previous : *stored)
            if (IsSecretMember(previous.key()) && IsSetValue(previous.value()) && !kept.contains(previous.key()))
                secretsDropped = true;
    return kept;
}

// Who is told that a stored secret was dropped, by the member that holds it.
std::string_view ProviderLabel(std::string_view member) {
    if (member == "smsProviderConfig") return "the SMS service";
    if (member == "emailProviderConfig") return "the e-mail service";
    if (member == "waProviderConfig") return "the WhatsApp service";
    return "MSpace";
}

std::string StoredEndpoint(const json::object& settings) {
    const std::string endpoint = GetTrimmedString(settings, "mspaceEndpoint");
    return endpoint.empty() ? MspaceSendUrlDefault() : endpoint;
}

// The MSpace key stays with the address it was saved for: a save that moves
// the endpoint without bringing a new key leaves no key stored.
bool DropMspaceKeyIfMoved(const json::object& before, const json::object& request, json::object& settings) {
    if (StoredEndpoint(before) == StoredEndpoint(settings)) return false;
    if (!GetTrimmedString(request, "mspaceApiKey").empty()) return false;
    const bool hadKey = !GetTrimmedString(settings, "mspaceApiKey").empty();
    settings["mspaceApiKey"] = "";
    return hadKey;
}

void ApplyRow(const SaveRow& row, const json::object& request, json::object& settings,
              std::vector<std::string>& secretsDroppedFor) {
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
            if (const json::object* replacement = GetObject(request, row.member)) {
                bool dropped = false;
                settings[row.member] = WithStoredSecretsKept(*replacement, GetObject(settings, row.member), dropped);
                if (dropped) secretsDroppedFor.emplace_back(row.member);
            }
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

IntegrationsSave SaveIntegrations(TOrvaneManager& manager, const json::object& request) {
    std::lock_guard guard(manager.Lock);
    const json::object before = LoadIntegrations(manager);
    json::object settings = before;
    IntegrationsSave result;
    for (const SaveRow& row : kSaveRows)
        if (request.contains(row.member)) ApplyRow(row, request, settings, result.secretsDroppedFor);
    if (DropMspaceKeyIfMoved(before, request, settings))
        result.secretsDroppedFor.insert(result.secretsDroppedFor.begin(), "mspaceApiKey");
    result.status = StoreIntegrations(manager, std::move(settings));
    return result;
}

Status StoreIntegrations(TOrvaneManager& manager, json::object settings) {
    // A plain password (saved now, or left by an older version) is stored protected.
    if (const auto passkey = StringMember(settings, "syncPasskey"); passkey && !IsProtectedSecret(*passkey)) {
        const auto protectedForm = ProtectSecret(*passkey);
        if (!protectedForm) return Status::Failure("Could not protect the team sync password for this account.");
        settings["syncPasskey"] = *protectedForm;
    }
    std::lock_guard guard(manager.Lock);
    if (!manager.SaveDocument(manager.DataPath(kIntegrationsDocument), settings))
        return Status::Failure("The integration settings could not be saved.");
    return Status::Success();
}

std::string SavedSyncPasskey(const json::object& settings) {
    const auto stored = StringMember(settings, "syncPasskey");
    return stored ? Trim(UnprotectSecret(*stored).value_or(std::string())) : std::string();
}

WorkspaceAnswer IntegrationsSaveAnswer(const IntegrationsSave& save) {
    if (!save.status) return JsonErrorAnswer(save.status.message, 500);
    if (save.secretsDroppedFor.empty()) return JsonAnswer(kIntegrationsSavedJson);
    std::string providers;
    for (size_t i = 0; i < save.secretsDroppedFor.size(); ++i) {
        if (i > 0) providers += i + 1 == save.secretsDroppedFor.size() ? " and " : ", ";
        providers += ProviderLabel(save.secretsDroppedFor[i]);
    }
    const bool one = save.secretsDroppedFor.size() == 1;
    const std::string message =
        std::string(kIntegrationsSavedMessage) + (one ? " The saved key of " : " The saved keys of ") + providers +
        (one ? " was removed because its address changed: enter it again for the new address."
             : " were removed because their addresses changed: enter them again for the new addresses.");
    json::array dropped;
    for (const std::string& member : save.secretsDroppedFor) dropped.emplace_back(member);
    return JsonAnswer(JsonText(json::object{{"ok", true}, {"message", message}, {"secretsRemovedFor", dropped}}));
}
