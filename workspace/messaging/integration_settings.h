#pragma once

#include "common/status.h"

#include <boost/json/object.hpp>

#include <string>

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

// Applies the members the request names, row by row, and saves the document.
Status SaveIntegrations(TOrvaneManager& manager, const boost::json::object& request);
inline constexpr char kIntegrationsSavedJson[] =
    R"({"ok":true,"message":"Saved Paystack, MSpace Bulk SMS & Hardware preferences."})";
