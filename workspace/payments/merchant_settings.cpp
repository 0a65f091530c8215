/*
 * Supplies what the Paystack and PayPal code share: the merchant's credentials, a test for values
 * that go into headers, payment references and amount texts. The payment operations load the
 * settings first, test the credentials, and only then call out.
 */
#include "workspace/payments/merchant_settings.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/crypto/random.h"
#include "lib/json/json_reader.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/messaging/integration_settings.h"

#include <cmath>
#include <cstdio>
#include <mutex>

MerchantSettings LoadMerchantSettings(TOrvaneManager& manager) {
    // All fields are copied under one lock, so they come from one read of the settings and the
    // slow web calls can work on the copy.
    std::lock_guard guard(manager.Lock);
    const boost::json::object stored = LoadIntegrations(manager);
    MerchantSettings settings;
    settings.paystackSecretKey = GetTrimmedString(stored, "paystackSecretKey");
    settings.paystackCurrency = ToUpperAscii(GetTrimmedString(stored, "paystackCurrency", "KES"));
    settings.paypalClientId = GetTrimmedString(stored, "paypalClientId");
    settings.paypalClientSecret = GetTrimmedString(stored, "paypalClientSecret");
    settings.paypalMode = GetTrimmedString(stored, "paypalMode", "live");
    return settings;
}

bool UsableHeaderCredential(const std::string& value) {
    // The explicit length 3 keeps the NUL in the search set; without it the view would end after
    // "\r\n".
    return !value.empty() && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::string NewMerchantReference() {
    const std::string bytes = RandomBytes(4);
    uint32_t random = 0;
    // Packs the four bytes into 32 bits, first byte highest. The remainder runs from 0 to 898: a
    // value of 900 leaves 1 and gives "101".
    for (const char byte : bytes) random = (random << 8) | static_cast<unsigned char>(byte);
    return "MERCH_" + LocalNow(kCompactStampPattern) + "_" + std::to_string(100 + random % 899);
}

std::string TwoDecimals(double amount) {
    // Infinity and NaN would print as words, which are not JSON numbers, so they become "0.00".
    if (!std::isfinite(amount)) amount = 0;
    char text[400];  // the largest double has 309 digits before the point
    std::snprintf(text, sizeof text, "%.2f", amount);
    return text;
}
