/*
 * Tests taking customer payments through Paystack and PayPal, with one fake server playing both.
 * Environment variables point the service at the fake; a test writes the merchant settings, sets
 * the fake's answers by path, calls the payment routes and checks the replies and often the
 * requests that went out. Starting and verifying a payment are separate calls joined by a
 * reference or order id. When verifying, doubt does not count as payment: a refused, unreadable,
 * mismatched or absent provider answer leaves it unpaid.
 */
#include "common/text.h"
#include "lib/crypto/base64.h"
#include "lib/json/json_writer.h"
#include "tests/support/fake_web_server.h"
#include "tests/support/workspace_fixture.h"
#include "workspace/core/build_settings.h"

#include <cstdlib>
#include <regex>

namespace json = boost::json;

namespace {

constexpr char kSecret[] = "sk_test_4f1c9a7e2b3d";
constexpr char kKeyMissing[] =
    R"({"ok":false,"error":"Configure your Merchant Paystack Secret Key (sk_live_... or sk_test_...) in Paystack & Bulk SMS settings first."})";

FakeAnswer Json(const std::string& body, int status = 200) {
    FakeAnswer answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = body;
    return answer;
}

// Paystack and PayPal played by one fake on loopback.
class PaymentsTest : public WorkspaceServiceFixture {
protected:
    // The variables are set before the service starts, so it has no moment in which it knows
    // another address.
    void SetUp() override {
        PointAt(provider_.Url(""));
        StartWorkspace();
    }
    // The base class is torn down while the variables still point at the fake. Removing them
    // afterwards keeps them from leaking into other tests of the same process.
    void TearDown() override {
        WorkspaceServiceFixture::TearDown();
        ::unsetenv("ORVANE_PAYSTACK_BASE");
        ::unsetenv("ORVANE_PAYPAL_BASE");
    }
    // Also used in the middle of a test: the running service picks up the new address on its next
    // call, without a restart. The last argument of setenv, 1, replaces a value that is already
    // there.
    static void PointAt(const std::string& base) {
        ::setenv("ORVANE_PAYSTACK_BASE", base.c_str(), 1);
        ::setenv("ORVANE_PAYPAL_BASE", base.c_str(), 1);
    }
    // A port where nothing listens: no exchange takes place.
    static void PointNowhere() { PointAt("http://127.0.0.1:" + std::to_string(FreeLoopbackPort())); }

    // Writes the settings file directly instead of going through a route. A call replaces the
    // earlier settings as a whole, which the last PayPal check relies on: saving just a client ID
    // there leaves no secret behind.
    void Merchant(json::object settings) { WriteApp("data/orvane_integrations.json", JsonText(settings)); }
    // The currency is saved in lower case on purpose of the checks below, which expect KES and NGN
    // in the requests.
    void Paystack(const std::string& currency = "kes") {
        Merchant({{"paystackSecretKey", kSecret}, {"paystackCurrency", currency}});
    }
    void PayPal() { Merchant({{"paypalClientId", "client-A1"}, {"paypalClientSecret", "secret-B2"}, {"paypalMode", "Sandbox"}}); }

    // Parsing drops the spelling of numbers, so 1500.00 and 1500.0 look alike here. Checks on the
    // two decimals use the raw reply body instead.
    std::pair<int, json::object> Call(const std::string& method, const std::string& target, const std::string& body = {}) {
        const HttpReply reply = HttpFetch(port_, method, target, body);
        return {reply.status, ParseObject(reply.body)};
    }
    // The last body sent to the path, read as JSON (bodies go out with CR LF line ends).
    json::object SentBody(const std::string& path) {
        // With nothing sent the result is an empty object, so a text comparison fails in the
        // normal way, while at() on a member throws.
        const auto bodies = provider_.Bodies(path);
        return bodies.empty() ? json::object() : ParseObject(bodies.back());
    }

    FakeWebServer provider_;
};

const std::string kStkAccepted = R"({"status":true,"message":"Charge attempted","data":{"status":"pay_offline"}})";
// The reference "x" differs from the one the service generates, so a test can tell which of the
// two ends up in the answer.
const std::string kCheckout =
    R"({"status":true,"data":{"authorization_url":"https://checkout.paystack.com/abc123","reference":"x"}})";

}  // namespace

TEST_F(PaymentsTest, PaystackChargeSendsAnMpesaPromptInInternationalForm) {
    Paystack();
    provider_.Answer("/charge", Json(kStkAccepted));
    // All three spellings lead to +254712345678: a leading 0 gives way to the country code, nine
    // bare digits get it put in front, and a full number stays as it is.
    for (const char* phone : {"0712345678", "712 345 678", "+254712345678"}) {
        const auto [status, answer] = Call("POST", "/api/orvane/customer-paystack/charge",
                                           JsonText(json::object{{"amount", 12.345}, {"phone", phone}, {"email", "no-at-sign"}}));
        ASSERT_EQ(status, 200) << phone;
        const std::string reference(answer.at("reference").as_string());
        // The service generates the reference, so only its shape can be checked here. The value is
        // then placed in the expected reply and request, which proves that both carry the same
        // one.
        EXPECT_TRUE(std::regex_match(reference, std::regex(R"(MERCH_\d{14}_\d{3})"))) << reference;
        // Comparing the written text also checks the order of the members, which comparing the
        // objects would ignore.
        EXPECT_EQ(JsonText(answer),
                  JsonText(json::object{{"ok", true}, {"reference", reference}, {"phone", "+254712345678"},
                                        {"amount", 12.35},
                                        {"message", "M-Pesa STK prompt sent to customer (+254712345678). "
                                                    "Watching for confirmation..."}}));
        // The request counts in hundredths and rounds separately from the reply: 12.345 is sent as
        // 1234 but reported as 12.35. An email without an at sign is replaced by the placeholder
        // address.
        const json::object sent = SentBody("/charge");
        EXPECT_EQ(JsonText(sent),
                  JsonText(json::object{
                      {"email", ReceiptPlaceholderEmail()},
                      {"amount", 1234},
                      {"currency", "KES"},
                      {"reference", reference},
                      {"mobile_money", json::object{{"phone", "+254712345678"}, {"provider", "mpesa"}}},
                      {"metadata", json::object{{"description", "Orvane Music: Offline Player Customer Payment"},
                                                {"app_slug", "orvane-music"}}},
                  }));
    }
    // The amount keeps its two decimals in the answer text itself.
    const HttpReply raw = Post("/api/orvane/customer-paystack/charge", R"({"amount":1500,"phone":"0712345678"})");
    // The comma belongs to the search, so further digits after the two decimals would not match.
    EXPECT_NE(raw.body.find(R"("amount":1500.00,)"), std::string::npos) << raw.body;
    const std::string head = provider_.LastRequest("/charge");
    EXPECT_NE(head.find(std::string("Authorization: Bearer ") + kSecret), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos);
    // Once the phone prompt is accepted, the hosted checkout is not opened as well, so the
    // customer has one way to pay for this reference.
    EXPECT_EQ(provider_.Hits("/transaction/initialize"), 0);
}

TEST_F(PaymentsTest, PaystackFallsBackToTheHostedCheckoutWithTheSameReference) {
    Paystack("ngn");
    provider_.Answer("/charge", Json(R"({"status":false,"message":"Invalid phone"})", 400));
    provider_.Answer("/transaction/initialize", Json(kCheckout));

    // The charge request is refused with 400, which leads to a second request for a checkout link
    // and not to an error. The email is sent without its outer spaces.
    auto [status, answer] = Call("POST", "/api/orvane/customer-paystack/charge",
                                 R"({"amount":20,"phone":"0712345678","email":" ann@example.com "})");
    ASSERT_EQ(status, 200);
    const std::string reference(answer.at("reference").as_string());
    // The reply keeps the service's own reference, not the "x" from the checkout answer. The two
    // checks below show that the failed charge and the checkout used that same value, so one later
    // verification covers both.
    EXPECT_EQ(JsonText(answer), JsonText(json::object{
                                    {"ok", true}, {"fallback_checkout", true}, {"reference", reference},
                                    {"authorization_url", "https://checkout.paystack.com/abc123"},
                                    {"message", "Paystack checkout link ready. Watching live for customer payment confirmation..."}}));
    EXPECT_EQ(SentBody("/charge").at("reference"), json::value(reference));
    // 20 becomes 2000 hundredths, and the saved "ngn" goes out in upper case.
    EXPECT_EQ(JsonText(SentBody("/transaction/initialize")),
              JsonText(json::object{{"email", "ann@example.com"}, {"amount", 2000}, {"currency", "NGN"}, {"reference", reference}}));

    // hostedOnly, or no phone, goes straight to the checkout.
    for (const char* body : {R"({"amount":5,"phone":"0712345678","hostedOnly":true})", R"({"amount":5,"phone":"n/a"})"}) {
        EXPECT_EQ(Call("POST", "/api/orvane/customer-paystack/charge", body).first, 200);
    }
    // The single charge is the refused one from above. The checkout count is that fallback plus
    // the two direct requests, 1 + 2 = 3.
    EXPECT_EQ(provider_.Hits("/charge"), 1);
    EXPECT_EQ(provider_.Hits("/transaction/initialize"), 3);
}

TEST_F(PaymentsTest, PaystackChargeRefusalsAndMissingInput) {
    const std::string charge = "/api/orvane/customer-paystack/charge";
    // No key, or a key that would add a header line: nothing is sent.
    for (const char* key : {"", "sk_test_abc\r\nX-Evil: 1", "sk_test_abc\nX: y"}) {
        // The settings change while the service runs, so each pass also depends on the file being
        // read again for the request.
        Merchant({{"paystackSecretKey", key}});
        const HttpReply reply = Post(charge, R"({"amount":10,"phone":"0712345678"})");
        EXPECT_EQ(reply.status, 422);
        EXPECT_EQ(reply.body, kKeyMissing);
        // Verifying has its own wording and a paid member, so a caller that looks only at paid
        // still gets a clear false.
        EXPECT_EQ(Call("GET", "/api/orvane/customer-paystack/verify?reference=MERCH_1").second,
                  (json::object{{"ok", false}, {"paid", false}, {"error", "Merchant Paystack Secret Key not configured."}}));
    }
    // This covers both routes for all three keys: a key with a line break stops the request before
    // it is built, just like an empty one.
    EXPECT_EQ(provider_.Hits("/charge") + provider_.Hits("/transaction/verify/MERCH_1"), 0);

    Paystack();
    // An amount given as text, such as "12", is not converted; it counts as missing, like the
    // empty object.
    for (const char* body : {R"({"amount":0})", R"({"amount":-3})", R"({"amount":"12"})", "{}"}) {
        const auto [status, answer] = Call("POST", charge, body);
        EXPECT_EQ(status, 422) << body;
        EXPECT_EQ(answer, (json::object{{"ok", false}, {"error", "Enter a payment amount greater than zero."}}));
    }
    const json::object rejected{{"ok", false},
                                {"error", "Paystack rejected customer charge initiation. Check your Merchant Paystack "
                                          "Secret Key and currency."}};
    // Both ways have to fail before the charge is rejected: the 401 leads on to the checkout,
    // whose 200 answer is not JSON and so holds no link. The provider's 401 is not passed on; the
    // caller gets 502.
    provider_.Answer("/charge", Json(R"({"status":false})", 401));
    provider_.Answer("/transaction/initialize", Json("not json", 200));
    EXPECT_EQ(Call("POST", charge, R"({"amount":10,"phone":"0712345678"})"), std::make_pair(502, rejected));
    // A lost connection gives the same reply as a refusal, so the caller cannot tell the two
    // apart.
    PointNowhere();
    EXPECT_EQ(Call("POST", charge, R"({"amount":10,"phone":"0712345678"})"), std::make_pair(502, rejected));
}

TEST_F(PaymentsTest, PaystackVerifyIsPaidOnlyWhenPaystackSaysSoForThatReference) {
    Paystack();
    // The reply for every case in which Paystack gave no usable answer about this reference. It
    // has no reference or amount, unlike a payment that was found but is still open.
    const json::object pending{{"ok", true}, {"paid", false}, {"status", "pending"}};
    struct Case {
        const char* reference;
        FakeAnswer answer;
        json::object expected;
    };
    // To be paid, a row needs a good HTTP status, a matching reference and the status success in
    // any letter case. The amount comes back divided by 100, so 150000 gives 1500, and a missing
    // gateway_response becomes empty text. MERCH_404 claims success in its data but is still
    // pending.
    const Case cases[] = {
        {"MERCH_PAID", Json(R"({"status":true,"data":{"reference":"MERCH_PAID","status":"Success","amount":150000,"gateway_response":"Approved"}})"),
         {{"ok", true}, {"paid", true}, {"status", "success"}, {"reference", "MERCH_PAID"}, {"amount", 1500}, {"gateway_response", "Approved"}}},
        {"MERCH_WAIT", Json(R"({"status":true,"data":{"reference":"MERCH_WAIT","status":"ongoing","amount":500}})"),
         {{"ok", true}, {"paid", false}, {"status", "ongoing"}, {"reference", "MERCH_WAIT"}, {"amount", 5}, {"gateway_response", ""}}},
        // Unknown to Paystack.
        {"MERCH_NONE", Json(R"({"status":false,"message":"Transaction reference not found"})", 400), pending},
        {"MERCH_404", Json(R"({"status":false,"data":{"reference":"MERCH_404","status":"success","amount":100}})", 404), pending},
        // An answer about some other payment does not pay this one.
        {"MERCH_MINE", Json(R"({"status":true,"data":{"reference":"MERCH_OTHER","status":"success","amount":100}})"), pending},
        {"MERCH_BAD", Json("<html>busy</html>", 200), pending},
    };
    for (const Case& c : cases) {
        provider_.Answer(std::string("/transaction/verify/") + c.reference, c.answer);
        // The query name is written with a capital here and in lower case further down, and both
        // have to work.
        const auto [status, answer] = Call("GET", std::string("/api/orvane/customer-paystack/verify?Reference=") + c.reference);
        EXPECT_EQ(status, 200) << c.reference;
        // Compared as text because the parsed amount is a floating-point number and the expected
        // one an integer; Boost.JSON treats those as unequal even when both are 1500.
        EXPECT_EQ(JsonText(answer), JsonText(c.expected)) << c.reference;
    }
    const HttpReply paid = Get("/api/orvane/customer-paystack/verify?reference=MERCH_PAID");
    EXPECT_NE(paid.body.find(R"("amount":1500.00,)"), std::string::npos) << paid.body;
    EXPECT_NE(provider_.LastRequest("/transaction/verify/MERCH_PAID").find(std::string("Authorization: Bearer ") + kSecret),
              std::string::npos);
    // A reference is placed in the path percent-encoded.
    Get("/api/orvane/customer-paystack/verify?reference=a/b");
    // Without the encoding, the slash would split the reference into two path segments and ask for
    // a different resource. The fake counts under the encoded path.
    EXPECT_EQ(provider_.Hits("/transaction/verify/a%2Fb"), 1);

    EXPECT_EQ(Call("GET", "/api/orvane/customer-paystack/verify?reference="),
              std::make_pair(422, json::object{{"ok", false}, {"paid", false}, {"error", "Missing reference."}}));
    PointNowhere();
    // An unreachable provider reads as pending with status 200, not as an error, because nothing
    // is known yet about the payment.
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paystack/verify?reference=MERCH_PAID"), std::make_pair(200, pending));
}

TEST_F(PaymentsTest, PayPalOrderIsCreatedWithAFreshTokenAndItsApprovalLink) {
    PayPal();
    provider_.Answer("/v1/oauth2/token", Json(R"({"access_token":"TOKEN-1","expires_in":32400})"));
    // The link list holds a wrong relation and a plain string before the approval link, so the
    // search has to skip entries that do not fit, including those that are no objects. Status 201
    // counts as success.
    provider_.Answer("/v2/checkout/orders",
                     Json(R"({"id":"5O190127TN364715T","status":"CREATED","links":[{"rel":"self","href":"https://x/self"},"odd",)"
                          R"({"rel":"approve","href":"https://www.sandbox.paypal.com/checkoutnow?token=5O190127TN364715T"}]})",
                          201));
    const auto [status, answer] = Call("POST", "/api/orvane/customer-paypal/create",
                                       R"({"amountUsd":9.5,"description":" Album \"Live\" "})");
    ASSERT_EQ(status, 200);
    // The same 9.5 appears in three forms: as a number in the reply, as $9.50 in the message, and
    // as the text "9.50" in the order.
    EXPECT_EQ(JsonText(answer),
              JsonText(json::object{{"ok", true}, {"orderId", "5O190127TN364715T"},
                                    {"approve_url", "https://www.sandbox.paypal.com/checkoutnow?token=5O190127TN364715T"},
                                    {"amountUsd", 9.5},
                                    {"message", "PayPal checkout opened ($9.50 USD). Watching live for confirmation..."}}));
    const std::string tokenHead = provider_.LastRequest("/v1/oauth2/token");
    // The first of two requests: the client ID and secret buy a token, and the order request
    // checked below carries that token instead of the credentials.
    EXPECT_NE(tokenHead.find("Authorization: Basic " + Base64Encode("client-A1:secret-B2")), std::string::npos) << tokenHead;
    EXPECT_NE(tokenHead.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    // Trim takes off the CR LF that ends a recorded body.
    EXPECT_EQ(Trim(provider_.Bodies("/v1/oauth2/token").back()), "grant_type=client_credentials");
    EXPECT_NE(provider_.LastRequest("/v2/checkout/orders").find("Authorization: Bearer TOKEN-1"), std::string::npos);
    // The description loses its outer spaces but keeps its inner quotes, which have to be escaped
    // again in the order.
    EXPECT_EQ(Trim(provider_.Bodies("/v2/checkout/orders").back()),
              R"({"intent":"CAPTURE","purchase_units":[{"description":"Album \"Live\"","amount":{"currency_code":"USD","value":"9.50"}}],)"
              R"("application_context":{"shipping_preference":"NO_SHIPPING","user_action":"PAY_NOW"}})");
}

TEST_F(PaymentsTest, PayPalCreateRefusals) {
    const std::string create = "/api/orvane/customer-paypal/create";
    const auto error = [](const char* text) { return json::object{{"ok", false}, {"error", text}}; };
    // No settings have been saved at this point, so the call stops before any request to PayPal.
    EXPECT_EQ(Call("POST", create, R"({"amountUsd":5})"),
              std::make_pair(422, error("Save your Merchant PayPal Client ID and Secret Key above first.")));
    PayPal();
    EXPECT_EQ(Call("POST", create, R"({"amountUsd":0})"), std::make_pair(422, error("Enter a valid USD amount greater than 0.")));

    // The steps fail one after another from here on, each with its own message: first the token is
    // refused, then it arrives as broken JSON, then the order comes without an approval link.
    provider_.Answer("/v1/oauth2/token", Json(R"({"error":"invalid_client"})", 401));
    EXPECT_EQ(Call("POST", create, R"({"amountUsd":5})"), std::make_pair(502, error("PayPal rejected Merchant Client ID / Secret.")));
    provider_.Answer("/v1/oauth2/token", Json("{broken", 200));
    EXPECT_EQ(Call("POST", create, R"({"amountUsd":5})"), std::make_pair(502, error("Invalid PayPal token response.")));

    provider_.Answer("/v1/oauth2/token", Json(R"({"access_token":"T"})"));
    // The order itself was created, but without an approval link the customer could not pay, so
    // the call counts as failed.
    provider_.Answer("/v2/checkout/orders", Json(R"({"id":"ORDER-1","links":[{"rel":"self","href":"https://x"}]})", 201));
    EXPECT_EQ(Call("POST", create, R"({"amountUsd":5})"),
              std::make_pair(502, error("PayPal did not return an approval link. Verify your Merchant PayPal credentials.")));

    PointNowhere();
    // The token is fetched first, so a lost connection is reported as a failure of that step.
    EXPECT_EQ(Call("POST", create, R"({"amountUsd":5})"), std::make_pair(502, error("Could not connect to PayPal OAuth2 server.")));
}

TEST_F(PaymentsTest, PayPalVerifyCapturesAnApprovedOrderOnceAndReportsItPaid) {
    PayPal();
    const json::object pending{{"ok", true}, {"paid", false}, {"status", "pending"}};
    provider_.Answer("/v1/oauth2/token", Json(R"({"access_token":"TOKEN-2"})"));
    // The status is in lower case here and in upper case for ORDER-8, and both count as approved.
    provider_.Answer("/v2/checkout/orders/ORDER-7", Json(R"({"id":"ORDER-7","status":"approved"})"));
    provider_.Answer("/v2/checkout/orders/ORDER-7/capture", Json(R"({"id":"ORDER-7","status":"COMPLETED"})", 201));
    // Approval alone moves no money. The service reads the order, sees that it is approved,
    // captures it, and reports it paid from the capture's COMPLETED status.
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-7"),
              std::make_pair(200, json::object{{"ok", true}, {"paid", true}, {"status", "completed"}, {"reference", "ORDER-7"}}));
    EXPECT_EQ(provider_.Hits("/v2/checkout/orders/ORDER-7/capture"), 1);
    EXPECT_NE(provider_.LastRequest("/v2/checkout/orders/ORDER-7/capture").find("Authorization: Bearer TOKEN-2"),
              std::string::npos);
    // The capture needs no details, but an empty JSON object is still sent as its body.
    EXPECT_EQ(Trim(provider_.Bodies("/v2/checkout/orders/ORDER-7/capture").back()), "{}");

    // Once completed, later checks read it without capturing again.
    provider_.Answer("/v2/checkout/orders/ORDER-7", Json(R"({"id":"ORDER-7","status":"COMPLETED"})"));
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-7").second.at("paid"), true);
    // The count stays at 1 from the first check, so repeated polling does not capture the order
    // again.
    EXPECT_EQ(provider_.Hits("/v2/checkout/orders/ORDER-7/capture"), 1);

    // A refused capture keeps the order approved and unpaid.
    provider_.Answer("/v2/checkout/orders/ORDER-8", Json(R"({"id":"ORDER-8","status":"APPROVED"})"));
    provider_.Answer("/v2/checkout/orders/ORDER-8/capture", Json(R"({"name":"UNPROCESSABLE_ENTITY"})", 422));
    // The call still answers ok with the order's own status, so a later check can try again.
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-8").second,
              (json::object{{"ok", true}, {"paid", false}, {"status", "approved"}, {"reference", "ORDER-8"}}));

    // An order PayPal does not know, or an answer about another order, is never paid.
    provider_.Answer("/v2/checkout/orders/ORDER-9", Json(R"({"name":"RESOURCE_NOT_FOUND","status":"COMPLETED"})", 404));
    // Each answer contains COMPLETED, so looking at the status alone would report both as paid.
    // ORDER-9 fails on its 404 and ORDER-10 on the id, which belongs to ORDER-7.
    provider_.Answer("/v2/checkout/orders/ORDER-10", Json(R"({"id":"ORDER-7","status":"COMPLETED"})"));
    for (const char* id : {"ORDER-9", "ORDER-10"})
        EXPECT_EQ(Call("GET", std::string("/api/orvane/customer-paypal/verify?orderId=") + id).second,
                  (json::object{{"ok", true}, {"paid", false}, {"status", "pending"}, {"reference", id}}));

    provider_.Answer("/v1/oauth2/token", Json(R"({"error":"invalid_client"})", 401));
    // ORDER-7 is already completed at the fake, but without a token it cannot be read, so the
    // reply falls back to pending. It carries no reference, unlike the two orders above, where the
    // token was granted.
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-7"), std::make_pair(200, pending));
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paypal/verify?orderId="),
              std::make_pair(422, json::object{{"ok", false}, {"paid", false}, {"error", "Missing orderId."}}));
    PointNowhere();
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-7"), std::make_pair(200, pending));
    // A client ID without its secret counts as not configured. The base address still leads
    // nowhere, so this reply also shows that the settings are checked before any connection is
    // tried.
    Merchant({{"paypalClientId", "id"}});
    EXPECT_EQ(Call("GET", "/api/orvane/customer-paypal/verify?orderId=ORDER-7"),
              std::make_pair(200, json::object{{"ok", false}, {"paid", false}, {"error", "Merchant PayPal credentials not configured."}}));
}
