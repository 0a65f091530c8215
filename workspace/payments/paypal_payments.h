#pragma once

#include "common/status.h"
#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// The sandbox address when the trimmed mode is "sandbox" in any letter case, else the live one.
std::string PayPalBase(const std::string& mode);

// A PayPal access token for one call (tokens are never kept).
struct PayPalSession {
    Status status;      // failure: a sentence for the user, never a credential
    std::string token;
    std::string base;   // the live or sandbox address the token belongs to
};
PayPalSession PayPalToken(TOrvaneManager& manager, const std::string& clientId, const std::string& secret,
                          const std::string& mode);

// Creates a USD checkout order and answers its approval link, opening it in
// the desktop's browser when the body asks for it.
WorkspaceAnswer PayPalCreateOrder(TOrvaneManager& manager, const boost::json::object& body);

// Looks the order up, captures it once it is approved, and reports it paid
// only when PayPal says that very order is completed.
WorkspaceAnswer PayPalVerify(TOrvaneManager& manager, const std::string& orderId);
