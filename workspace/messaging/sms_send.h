#pragma once

#include "music/service_parts.h"

#include <boost/json/object.hpp>

class TOrvaneManager;

// Bulk SMS to one or more recipients, through the modem when the request (or
// the default SMS channel) says "modem", through MSpace otherwise.
WorkspaceAnswer SendSms(TOrvaneManager& manager, const boost::json::object& request);
