#pragma once

#include "common/status.h"
#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <string>
#include <vector>

class TOrvaneManager;

// The MSpace send address used when none is saved: the MSpace base address
// (a build setting, ORVANE_MSPACE_BASE) + "/smsapi/v2/sendtext".
std::string MspaceSendUrlDefault();

// The document used while "orvane_integrations.json" is missing or unreadable.
boost::json::object DefaultIntegrations();
// The stored settings (or the defaults), read under the workspace lock.
boost::json::object LoadIntegrations(TOrvaneManager& manager);

// What the interface sees: every setting, with each secret replaced by a
// "configured" flag and (except the sync password) a mask.
boost::json::object IntegrationsView(TOrvaneManager& manager);

struct IntegrationsSave {
    Status status;
    // The members whose stored secrets were dropped because the provider's
    // address changed without new secrets in the same save ("mspaceApiKey",
    // "smsProviderConfig", "emailProviderConfig", "waProviderConfig").
    std::vector<std::string> secretsDroppedFor;
};

// Applies the members the request names, row by row, and saves the document.
IntegrationsSave SaveIntegrations(TOrvaneManager& manager, const boost::json::object& request);
// The answer to a save: the fixed message, and a sentence naming each
// provider whose stored secrets were dropped.
WorkspaceAnswer IntegrationsSaveAnswer(const IntegrationsSave& save);
inline constexpr char kIntegrationsSavedMessage[] = "Saved Paystack, MSpace Bulk SMS & Hardware preferences.";
inline constexpr char kIntegrationsSavedJson[] =
    R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})";

// Writes the whole settings document under the workspace lock, with the team
// sync password protected for this account (a plain one is protected now).
Status StoreIntegrations(TOrvaneManager& manager, boost::json::object settings);
// The team sync password as plain text; "" when none is saved or this account cannot read it.
std::string SavedSyncPasskey(const boost::json::object& settings);
