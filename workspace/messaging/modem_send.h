#pragma once

#include "music/service_parts.h"
#include "platform/serial_modem.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// SMS through the GSM modem: each comma-separated recipient in turn, one after
// the other. A send that reached at least one number is logged.
WorkspaceAnswer ModemSend(TOrvaneManager& manager, const boost::json::object& integrations, const std::string& port,
                          const std::string& recipients, const std::string& message, const ModemTimings& timings = {});
