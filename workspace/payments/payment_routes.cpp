/*
 * Connects the customer payment addresses to the Paystack and PayPal operations. The two POST
 * routes start a payment from the JSON body; the two GET routes ask about one by the id in the
 * query. Each wrapper only picks its arguments and returns the operation's answer unchanged.
 */
#include "workspace/payments/payment_routes.h"

#include "common/url_codec.h"
#include "workspace/payments/paypal_payments.h"
#include "workspace/payments/paystack_payments.h"

namespace {

WorkspaceAnswer PaystackStart(const RouteInput& input) { return PaystackCharge(input.manager, input.body); }

WorkspaceAnswer PaystackCheck(const RouteInput& input) {
    return PaystackVerify(input.manager, RawQueryParam(input.request.query, "reference"));
}

WorkspaceAnswer PayPalStart(const RouteInput& input) { return PayPalCreateOrder(input.manager, input.body); }

WorkspaceAnswer PayPalCheck(const RouteInput& input) {
    return PayPalVerify(input.manager, RawQueryParam(input.request.query, "orderId"));
}

// The PayPal check needs the stronger right although it is a GET, because PayPalVerify may capture
// an approved order; the Paystack check only looks a transaction up.
constexpr WorkspaceRoute kRoutes[] = {
    {"POST", "/api/orvane/customer-paystack/charge", RouteRight::CreateOrEdit, PaystackStart, true},
    {"GET", "/api/orvane/customer-paystack/verify", RouteRight::SignIn, PaystackCheck, false},
    {"POST", "/api/orvane/customer-paypal/create", RouteRight::CreateOrEdit, PayPalStart, true},
    {"GET", "/api/orvane/customer-paypal/verify", RouteRight::CreateOrEdit, PayPalCheck, false},
};

}  // namespace

RouteTable PaymentRoutes() { return kRoutes; }
