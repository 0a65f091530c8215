#pragma once

#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// Paystack with the business's own secret key: an M-Pesa prompt on the
// customer's phone, or a hosted checkout link when that cannot be sent.
WorkspaceAnswer PaystackCharge(TOrvaneManager& manager, const boost::json::object& body);

// Asks Paystack about one merchant reference. Paid only when Paystack
// reports that very transaction as a success; anything it cannot say counts as pending.
WorkspaceAnswer PaystackVerify(TOrvaneManager& manager, const std::string& reference);

// The amount in minor units: times 100, rounded to the nearest whole number, halves to even.
double MinorUnits(double amount);
