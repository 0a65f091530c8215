/*
 * Takes customer payments through Paystack. PaystackCharge gathers one Charge, tries a prompt on
 * the customer's phone and falls back to a hosted checkout page; PaystackVerify later looks the
 * transaction up by its reference. Calls go through CallPaystack with the merchant's key, and
 * amounts cross that border in hundredths of the currency unit. The reference made for the charge
 * is the only link between the two requests, so the client must keep it.
 */
#include "workspace/payments/paystack_payments.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/net/curl_http.h"
#include "workspace/payments/merchant_settings.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

namespace json = boost::json;

constexpr char kKeyMissing[] =
    R"({"ok":false,"error":"Configure your Merchant Paystack Secret Key (sk_live_... or sk_test_...) in Paystack & Bulk SMS settings first."})";
constexpr char kAmountMissing[] = R"({"ok":false,"error":"Enter a payment amount greater than zero."})";
constexpr char kRejected[] =
    R"({"ok":false,"error":"Paystack rejected customer charge initiation. Check your Merchant Paystack Secret Key and currency."})";
constexpr char kVerifyNoReference[] = R"({"ok":false,"paid":false,"error":"Missing reference."})";
constexpr char kVerifyNoKey[] = R"({"ok":false,"paid":false,"error":"Merchant Paystack Secret Key not configured."})";
constexpr char kPending[] = R"({"ok":true,"paid":false,"status":"pending"})";

// Gathered once per charge, so the phone prompt and the hosted page send the same reference,
// amount and currency.
struct Charge {
    std::string secretKey;
    std::string currency;
    double amount = 0;
    std::string phone;
    std::string email;
    std::string description;
    std::string reference;
    std::string appSlug;
};

json::value MinorAmountValue(double amount) {
    const double minor = MinorUnits(amount);
    // Whole numbers below 9e15 are exact in a double and fit an int64_t, so 12.5 goes out as the
    // plain integer 1250. Larger ones stay doubles, since the cast is undefined once the value is
    // out of range.
    if (std::fabs(minor) < 9e15) return json::value(static_cast<int64_t>(minor));
    return json::value(minor);
}

OutboundReply CallPaystack(TOrvaneManager& manager, const std::string& method, const std::string& path,
                           const std::string& body, const std::string& secretKey) {
    OutboundRequest request;
    request.method = method;
    request.url = OutsideServiceBase(OutsideService::Paystack) + path;
    request.body = body;
    // The verify call has no body and so names no content type.
    if (!body.empty()) request.contentType = "application/json";
    request.accept = "application/json";
    request.extraHeaders = {"Authorization: Bearer " + secretKey};
    return HttpRequest(request, manager.UpdatesFolder());
}

// The reply as an object whose "status" is true, when the call was answered so.
std::optional<json::object> AcceptedReply(const OutboundReply& reply) {
    if (reply.status == 0) return std::nullopt;
    auto object = ParseJsonObject(reply.body);
    // Judged by Paystack's own "status" flag, not by the HTTP code; a body that is not a JSON
    // object is refused as well.
    if (!object || !GetBool(*object, "status", false)) return std::nullopt;
    return object;
}

// Asks Paystack to send an M-Pesa prompt to the customer's phone. Any refusal gives nothing rather
// than an error answer, which lets PaystackCharge go on to the hosted page.
std::optional<WorkspaceAnswer> MobileMoneyPrompt(TOrvaneManager& manager, const Charge& charge) {
    const json::object body{
        {"email", charge.email},
        {"amount", MinorAmountValue(charge.amount)},
        {"currency", charge.currency},
        {"reference", charge.reference},
        {"mobile_money", json::object{{"phone", charge.phone}, {"provider", "mpesa"}}},
        {"metadata", json::object{{"description", charge.description}, {"app_slug", charge.appSlug}}},
    };
    if (!AcceptedReply(CallPaystack(manager, "POST", "/charge", JsonText(body), charge.secretKey))) return std::nullopt;
    return JsonAnswer(R"({"ok":true,"reference":)" + JsonQuote(charge.reference) + R"(,"phone":)" + JsonQuote(charge.phone) +
                      R"(,"amount":)" + TwoDecimals(charge.amount) + R"(,"message":)" +
                      JsonQuote("M-Pesa STK prompt sent to customer (" + charge.phone +
                                "). Watching for confirmation...") +
                      "}");
}

// Asks for a checkout page on which the customer pays. It succeeds only with an
// "authorization_url", as an accepted reply without one leaves the customer nowhere to pay.
std::optional<WorkspaceAnswer> HostedCheckout(TOrvaneManager& manager, const Charge& charge) {
    const json::object body{
        {"email", charge.email},
        {"amount", MinorAmountValue(charge.amount)},
        {"currency", charge.currency},
        {"reference", charge.reference},
    };
    const auto reply = AcceptedReply(CallPaystack(manager, "POST", "/transaction/initialize", JsonText(body), charge.secretKey));
    if (!reply) return std::nullopt;
    const json::object* data = GetObject(*reply, "data");
    const auto url = data ? StringMember(*data, "authorization_url") : std::nullopt;
    if (!url) return std::nullopt;
    return JsonAnswer(R"({"ok":true,"fallback_checkout":true,"reference":)" + JsonQuote(charge.reference) +
                      R"(,"authorization_url":)" + JsonQuote(*url) +
                      R"(,"message":"Paystack checkout link ready. Watching live for customer payment confirmation..."})");
}

}  // namespace

// Rounds to whole hundredths instead of cutting off: 19.99 * 100 is slightly below 1999 in a
// double, and a plain cast would charge 1998. Exact halves go to the even number, so 0.125 gives
// 12.
double MinorUnits(double amount) {
    // nearbyint follows the thread's current rounding mode, so the mode is fixed for this one step
    // and then put back for the other code on the thread.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double minor = std::nearbyint(amount * 100);
    std::fesetround(previous);
    return minor;
}

WorkspaceAnswer PaystackCharge(TOrvaneManager& manager, const json::object& body) {
    const MerchantSettings settings = LoadMerchantSettings(manager);
    // Tested before anything else, as the key goes into a header line of each call.
    if (!UsableHeaderCredential(settings.paystackSecretKey)) return JsonAnswer(kKeyMissing, 422);

    Charge charge;
    charge.secretKey = settings.paystackSecretKey;
    charge.currency = settings.paystackCurrency;
    charge.amount = GetDouble(body, "amount", 0);
    charge.phone = NormalizePhone(GetString(body, "phone"));
    charge.email = GetTrimmedString(body, "email");
    // Both kinds of charge send an email field, so a missing address or one without "@" is
    // replaced by the placeholder.
    if (charge.email.find('@') == std::string::npos) charge.email = ReceiptPlaceholderEmail();
    charge.description = GetTrimmedString(body, "description");
    if (charge.description.empty()) charge.description = manager.AppName + " Customer Payment";
    charge.reference = NewMerchantReference();
    charge.appSlug = manager.AppSlug;
    // Stands before the first web call, so a zero, negative, NaN or infinite amount never reaches
    // Paystack.
    if (!(charge.amount > 0) || !std::isfinite(charge.amount)) return JsonAnswer(kAmountMissing, 422);

    // The phone prompt is tried only with a usable number and when the client did not ask for the
    // hosted page. If it fails, control falls through to HostedCheckout, and only when that fails
    // too is the charge reported as rejected.
    if (!GetBool(body, "hostedOnly", false) && !charge.phone.empty())
        if (auto answer = MobileMoneyPrompt(manager, charge)) return std::move(*answer);
    if (auto answer = HostedCheckout(manager, charge)) return std::move(*answer);
    return JsonAnswer(kRejected, 502);
}

WorkspaceAnswer PaystackVerify(TOrvaneManager& manager, const std::string& rawReference) {
    const std::string reference = Trim(rawReference);
    if (reference.empty()) return JsonAnswer(kVerifyNoReference, 422);
    const MerchantSettings settings = LoadMerchantSettings(manager);
    if (!UsableHeaderCredential(settings.paystackSecretKey)) return JsonAnswer(kVerifyNoKey, 422);

    const OutboundReply reply =
        CallPaystack(manager, "GET", "/transaction/verify/" + UrlEncode(reference), "", settings.paystackSecretKey);
    // Covers a call without an answer (status 0) as well as an error status. Neither proves that
    // the payment failed, so the client is told to keep waiting.
    if (reply.status < 200 || reply.status > 299) return JsonAnswer(kPending);
    const auto object = ParseJsonObject(reply.body);
    const json::object* data = object ? GetObject(*object, "data") : nullptr;
    if (!data) return JsonAnswer(kPending);
    // An answer about another transaction says nothing about this one.
    if (GetString(*data, "reference") != reference) return JsonAnswer(kPending);

    // Only "success" counts as paid; any other word is passed on in lower case for the client to
    // show, and a missing one reads "pending".
    const std::string status = ToLowerAscii(GetString(*data, "status", "pending"));
    const bool paid = status == "success";
    // Turns hundredths back into currency units: 1250 becomes 12.5 and is written as 12.50.
    const double amount = static_cast<double>(GetInt(*data, "amount", 0)) / 100.0;
    return JsonAnswer(std::string(R"({"ok":true,"paid":)") + (paid ? "true" : "false") + R"(,"status":)" +
                      JsonQuote(status) + R"(,"reference":)" + JsonQuote(reference) + R"(,"amount":)" +
                      TwoDecimals(amount) + R"(,"gateway_response":)" + JsonQuote(GetString(*data, "gateway_response")) +
                      "}");
}
