#pragma once

#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// Bulk SMS through MSpace (its version 2 send API), as GET, POST_XML or
// POST_JSON. Every attempt is written to the SMS log.

// The send address: ORVANE_MSPACE_URL when set and not blank, else the saved
// "mspaceEndpoint", else the default (ORVANE_MSPACE_BASE + "/smsapi/v2/sendtext");
// trimmed, without one trailing "/" or "\".
std::string MspaceEndpoint(const boost::json::object& integrations);

// Credentials come from the request when it names them (an empty text
// included), else from the saved settings.
WorkspaceAnswer MspaceSend(TOrvaneManager& manager, const boost::json::object& request,
                           const boost::json::object& integrations, const std::string& recipients,
                           const std::string& message);

inline constexpr char kMspaceCredentialsMissingJson[] =
    R"({"ok":false,"error":"Enter your MSpace Username, Secret Key, and Sender ID first."})";
