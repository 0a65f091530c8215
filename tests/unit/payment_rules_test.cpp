/*
 * Checks payment rules that need no contact with a payment service: the choice of the PayPal
 * address, the conversion of amounts to minor units, and the form of merchant references.
 */
#include "workspace/core/build_settings.h"
#include "workspace/payments/merchant_settings.h"
#include "workspace/payments/paypal_payments.h"
#include "workspace/payments/paystack_payments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

TEST(PaymentRules, PayPalModeChoosesTheSandboxOnlyForSandboxInAnyCase) {
    ::unsetenv("ORVANE_PAYPAL_BASE");
    const std::string live = BuiltInServiceBase(OutsideService::PayPal);
    const std::string sandbox = BuiltInServiceBase(OutsideService::PayPalSandbox);
    ASSERT_NE(live, sandbox);
    for (const char* mode : {"sandbox", " Sandbox ", "SANDBOX"}) EXPECT_EQ(PayPalBase(mode), sandbox) << mode;
    // The whole word has to match, so "sandboxed" and unknown modes get the live address.
    for (const char* mode : {"live", "", "sandboxed", "test"}) EXPECT_EQ(PayPalBase(mode), live) << mode;
    // The environment replaces both addresses.
    ::setenv("ORVANE_PAYPAL_BASE", "http://127.0.0.1:9/", 1);
    // The closing slash of the variable's value is removed.
    EXPECT_EQ(PayPalBase("Sandbox"), "http://127.0.0.1:9");
    EXPECT_EQ(PayPalBase("live"), "http://127.0.0.1:9");
    ::unsetenv("ORVANE_PAYPAL_BASE");
}

TEST(PaymentRules, MinorUnitsRoundHalvesToEven) {
    struct Case {
        double amount;
        double minor;
    };
    // A half goes to the even neighbour: 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and so
    // 38.
    for (const Case c : {Case{12.345, 1234}, Case{1500, 150000}, Case{0.125, 12}, Case{0.375, 38}, Case{250.5, 25050}})
        EXPECT_EQ(MinorUnits(c.amount), c.minor) << c.amount;
}

TEST(PaymentRules, MerchantReferencesHaveTheirShapeAndDiffer) {
    // The group captures the last three digits for the range check below.
    const std::regex shape(R"(MERCH_\d{14}_(\d{3}))");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string reference = NewMerchantReference();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(reference, match, shape)) << reference;
        const int number = std::stoi(match[1]);
        EXPECT_TRUE(number >= 100 && number <= 998) << reference;
        seen.insert(reference);
    }
    EXPECT_GT(seen.size(), 120u);  // 899 numbers a second: a few repeats, never one value
}
