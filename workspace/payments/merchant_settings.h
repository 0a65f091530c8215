#pragma once

#include <string>

class TOrvaneManager;

// The business's own merchant credentials, read from the integration settings
// under the workspace lock at the start of each payment operation.
struct MerchantSettings {
    std::string paystackSecretKey;  // trimmed
    std::string paystackCurrency;   // trimmed, upper case, "KES" by default
    std::string paypalClientId;     // trimmed
    std::string paypalClientSecret; // trimmed
    std::string paypalMode;         // trimmed, "live" by default
};

MerchantSettings LoadMerchantSettings(TOrvaneManager& manager);

// A credential that goes into a header line must hold no line break, or it
// could add a header of its own: such a value counts as not configured.
bool UsableHeaderCredential(const std::string& value);

// "MERCH_" + local time "yyyymmddhhnnss" + "_" + a random number from 100 to 998.
std::string NewMerchantReference();

// The amount with exactly two decimals and a point ("%.2f").
std::string TwoDecimals(double amount);
