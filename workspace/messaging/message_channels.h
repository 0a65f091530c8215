#pragma once

#include "music/service_parts.h"

#include <boost/json/object.hpp>

class TOrvaneManager;

// One message to one recipient over SMS, e-mail or WhatsApp, through the
// provider the settings (or the request) name. Nothing is logged here; SMS
// through MSpace goes through the bulk SMS send, which logs it.
WorkspaceAnswer SendMessage(TOrvaneManager& manager, const boost::json::object& request);
