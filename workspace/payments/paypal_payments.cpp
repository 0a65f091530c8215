/*
 * Takes a PayPal payment in two requests: PayPalCreateOrder makes the order and answers its
 * approval link, and PayPalVerify is asked later whether that order is paid. Each loads the
 * merchant settings, gets a new token from PayPalToken and makes its calls through CallWithToken.
 * Verifying also captures: a customer's approval alone does not move the money. No order is stored
 * here, so the client must keep the order id and ask again until "paid" is true.
 */
#include "workspace/payments/paypal_payments.h"

#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/browser_launcher.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/net/curl_http.h"
#include "workspace/payments/merchant_settings.h"

#include <boost/json/array.hpp>

#include <cmath>

namespace {

namespace json = boost::json;

constexpr char kAmountMissing[] = R"({"ok":false,"error":"Enter a valid USD amount greater than 0."})";
constexpr char kCredentialsMissing[] = R"({"ok":false,"error":"Save your Merchant PayPal Client ID and Secret Key above first."})";
constexpr char kNotCreated[] = R"({"ok":false,"error":"Could not create PayPal order."})";
constexpr char kNoApproval[] =
    R"({"ok":false,"error":"PayPal did not return an approval link. Verify your Merchant PayPal credentials."})";
constexpr char kVerifyNoOrder[] = R"({"ok":false,"paid":false,"error":"Missing orderId."})";
constexpr char kVerifyNoCredentials[] = R"({"ok":false,"paid":false,"error":"Merchant PayPal credentials not configured."})";
// Stands for "not known yet": "ok" stays true so that a client watching the payment keeps asking
// after a passing fault.
constexpr char kPending[] = R"({"ok":true,"paid":false,"status":"pending"})";

bool Usable(const std::string& clientId, const std::string& secret) {
    return UsableHeaderCredential(clientId) && UsableHeaderCredential(secret);
}

// A Base64 text may be wrapped into lines, and a break would end the Authorization header early.
// The breaks carry no data, so dropping them leaves the credential intact.
std::string WithoutLineBreaks(std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// Address and token come from the same session, because a sandbox token is not valid at the live
// address, nor the other way round.
OutboundReply CallWithToken(TOrvaneManager& manager, const PayPalSession& session, const std::string& method,
                            const std::string& path, const std::string& body) {
    OutboundRequest request;
    request.method = method;
    request.url = session.base + path;
    request.body = body;
    if (method != "GET") request.contentType = "application/json";
    request.accept = "application/json";
    request.extraHeaders = {"Authorization: Bearer " + session.token};
    return HttpRequest(request, manager.UpdatesFolder());
}

// Finds the first entry of "links" whose "rel" is "approve" and returns its "href". A missing list
// or no such entry gives an empty text, which PayPalCreateOrder treats as a failed order.
std::string ApprovalLink(const json::object& order) {
    const json::array* links = GetArray(order, "links");
    if (!links) return {};
    for (const json::value& link : *links)
        if (link.is_object() && GetString(link.as_object(), "rel") == "approve") return GetString(link.as_object(), "href");
    return {};
}

// The reply's "status" upper-cased when it is a successful answer about this
// very order; nothing otherwise.
std::optional<std::string> OrderStatus(const OutboundReply& reply, const std::string& orderId) {
    // Status 0, used for a call that got no answer, falls out here too, so callers need no test of
    // their own.
    if (reply.status < 200 || reply.status > 299) return std::nullopt;
    const auto object = ParseJsonObject(reply.body);
    // The id must match, so that an answer about some other order cannot mark this one as paid.
    if (!object || GetString(*object, "id") != orderId) return std::nullopt;
    const auto status = StringMember(*object, "status");
    if (!status) return std::nullopt;
    return ToUpperAscii(*status);
}

}  // namespace

std::string PayPalBase(const std::string& mode) {
    // Any other mode, a blank or misspelt one included, selects the live service, where payments
    // are real.
    const bool sandbox = ToLowerAscii(Trim(mode)) == "sandbox";
    return OutsideServiceBase(sandbox ? OutsideService::PayPalSandbox : OutsideService::PayPal);
}

PayPalSession PayPalToken(TOrvaneManager& manager, const std::string& clientId, const std::string& secret,
                          const std::string& mode) {
    PayPalSession session;
    session.base = PayPalBase(mode);
    OutboundRequest request;
    request.method = "POST";
    request.url = session.base + "/v1/oauth2/token";
    request.body = "grant_type=client_credentials";
    request.contentType = "application/x-www-form-urlencoded";
    request.accept = "application/json";
    // HTTP Basic credentials are "id:secret" in Base64; the pair "id" and "secret" would be sent
    // as "aWQ6c2VjcmV0".
    request.extraHeaders = {"Authorization: Basic " + WithoutLineBreaks(Base64Encode(clientId + ":" + secret))};
    const OutboundReply reply = HttpRequest(request, manager.UpdatesFolder());
    if (reply.status == 0) {
        session.status = Status::Failure("Could not connect to PayPal OAuth2 server.");
        return session;
    }
    const auto parsed = ParseJson(reply.body);
    // Only a body with unreadable text counts as invalid. An empty one passes on and ends below as
    // a rejection, since it holds no token.
    if (!parsed && !reply.body.empty()) {
        session.status = Status::Failure("Invalid PayPal token response.");
        return session;
    }
    session.token = parsed && parsed->is_object() ? GetTrimmedString(parsed->as_object(), "access_token") : std::string();
    // The token decides, not the HTTP status: an error answer in JSON carries no "access_token"
    // and so is reported as rejected credentials.
    if (session.token.empty()) session.status = Status::Failure("PayPal rejected Merchant Client ID / Secret.");
    return session;
}

WorkspaceAnswer PayPalCreateOrder(TOrvaneManager& manager, const json::object& body) {
    const double amount = GetDouble(body, "amountUsd", 0);
    std::string description = GetTrimmedString(body, "description");
    if (description.empty()) description = manager.AppName + " Customer Payment";
    // The negated comparison also catches NaN, for which every comparison is false; infinity needs
    // the second test.
    if (!(amount > 0) || !std::isfinite(amount)) return JsonAnswer(kAmountMissing, 422);
    const MerchantSettings settings = LoadMerchantSettings(manager);
    if (!Usable(settings.paypalClientId, settings.paypalClientSecret)) return JsonAnswer(kCredentialsMissing, 422);

    const PayPalSession session =
        PayPalToken(manager, settings.paypalClientId, settings.paypalClientSecret, settings.paypalMode);
    if (!session.status) return JsonErrorAnswer(session.status.message, 502);

    // The description is free text and goes through JsonQuote so that quotes in it cannot break
    // the body. PayPal takes the amount as a string, so 12.5 is sent as "12.50".
    const std::string order = R"({"intent":"CAPTURE","purchase_units":[{"description":)" + JsonQuote(description) +
                              R"(,"amount":{"currency_code":"USD","value":")" + TwoDecimals(amount) +
                              R"("}}],"application_context":{"shipping_preference":"NO_SHIPPING","user_action":"PAY_NOW"}})";
    const OutboundReply reply = CallWithToken(manager, session, "POST", "/v2/checkout/orders", order);
    if (reply.status == 0) return JsonAnswer(kNotCreated, 502);
    const auto object = ParseJsonObject(reply.body);
    const std::string orderId = object ? GetString(*object, "id") : std::string();
    const std::string link = object ? ApprovalLink(*object) : std::string();
    // Both are needed: without the link the customer cannot approve, and without the id the
    // payment could not be looked up later.
    if (orderId.empty() || link.empty()) return JsonAnswer(kNoApproval, 502);

    if (GetBool(body, "openBrowser", false)) OpenInBrowser(link);
    const std::string shown = TwoDecimals(amount);
    return JsonAnswer(R"({"ok":true,"orderId":)" + JsonQuote(orderId) + R"(,"approve_url":)" + JsonQuote(link) +
                      R"(,"amountUsd":)" + shown + R"(,"message":)" +
                      JsonQuote("PayPal checkout opened ($" + shown + " USD). Watching live for confirmation...") + "}");
}

WorkspaceAnswer PayPalVerify(TOrvaneManager& manager, const std::string& rawOrderId) {
    const std::string orderId = Trim(rawOrderId);
    if (orderId.empty()) return JsonAnswer(kVerifyNoOrder, 422);
    const MerchantSettings settings = LoadMerchantSettings(manager);
    if (!Usable(settings.paypalClientId, settings.paypalClientSecret)) return JsonAnswer(kVerifyNoCredentials);

    const PayPalSession session =
        PayPalToken(manager, settings.paypalClientId, settings.paypalClientSecret, settings.paypalMode);
    // A token that could not be had says nothing about the order, so the answer is "pending", not
    // "unpaid for good".
    if (!session.status) return JsonAnswer(kPending);
    // The id comes from the request, so it is encoded to stay a single part of the path, for the
    // lookup and the capture alike.
    const std::string path = "/v2/checkout/orders/" + UrlEncode(orderId);
    const OutboundReply reply = CallWithToken(manager, session, "GET", path, "");
    if (reply.status == 0) return JsonAnswer(kPending);

    // A reply that OrderStatus does not accept counts as pending.
    std::string status = OrderStatus(reply, orderId).value_or("PENDING");
    // The customer has agreed but the money is not taken yet, so the capture happens now. If its
    // reply is unusable, the status stays "APPROVED" and "paid" is false; the next check looks the
    // order up again and either finds it "COMPLETED" or tries the capture once more.
    if (status == "APPROVED") {
        const OutboundReply captured = CallWithToken(manager, session, "POST", path + "/capture", "{}");
        status = OrderStatus(captured, orderId).value_or(status);
    }
    const bool paid = status == "COMPLETED";
    return JsonAnswer(std::string(R"({"ok":true,"paid":)") + (paid ? "true" : "false") + R"(,"status":)" +
                      JsonQuote(ToLowerAscii(status)) + R"(,"reference":)" + JsonQuote(orderId) + "}");
}
