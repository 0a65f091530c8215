/*
 * Finds the base address of an outside service in one fixed table that pairs it with an
 * environment variable and a built-in default. A lookup returns the cleaned override if it has
 * content, otherwise the default. The publisher details and the receipt address are plain
 * build-time strings that no variable overrides.
 */
#include "workspace/core/build_settings.h"

#include "common/text.h"

#include <cstdlib>

// The values come from the build (CMakeLists.txt), one compile definition each.

namespace {

struct ServiceSetting {
    OutsideService service;
    const char* environmentName;
    const char* builtIn;
};

// Live and sandbox rows share a variable but not a default, so one override redirects both. A new
// enumerator needs a row here.
constexpr ServiceSetting kServices[] = {
    {OutsideService::ProductApi, "ORVANE_API_BASE", ORVANE_API_BASE_DEFAULT},
    {OutsideService::Mspace, "ORVANE_MSPACE_BASE", ORVANE_MSPACE_BASE_DEFAULT},
    {OutsideService::AfricasTalking, "ORVANE_AFRICASTALKING_BASE", ORVANE_AFRICASTALKING_BASE_DEFAULT},
    {OutsideService::AfricasTalkingSandbox, "ORVANE_AFRICASTALKING_BASE", ORVANE_AFRICASTALKING_SANDBOX_BASE_DEFAULT},
    {OutsideService::Twilio, "ORVANE_TWILIO_BASE", ORVANE_TWILIO_BASE_DEFAULT},
    {OutsideService::Vonage, "ORVANE_VONAGE_BASE", ORVANE_VONAGE_BASE_DEFAULT},
    {OutsideService::ClickSend, "ORVANE_CLICKSEND_BASE", ORVANE_CLICKSEND_BASE_DEFAULT},
    {OutsideService::Resend, "ORVANE_RESEND_BASE", ORVANE_RESEND_BASE_DEFAULT},
    {OutsideService::SendGrid, "ORVANE_SENDGRID_BASE", ORVANE_SENDGRID_BASE_DEFAULT},
    {OutsideService::Brevo, "ORVANE_BREVO_BASE", ORVANE_BREVO_BASE_DEFAULT},
    {OutsideService::Mailgun, "ORVANE_MAILGUN_BASE", ORVANE_MAILGUN_BASE_DEFAULT},
    {OutsideService::Postmark, "ORVANE_POSTMARK_BASE", ORVANE_POSTMARK_BASE_DEFAULT},
    {OutsideService::MetaGraph, "ORVANE_META_GRAPH_BASE", ORVANE_META_GRAPH_BASE_DEFAULT},
    {OutsideService::Paystack, "ORVANE_PAYSTACK_BASE", ORVANE_PAYSTACK_BASE_DEFAULT},
    {OutsideService::PayPal, "ORVANE_PAYPAL_BASE", ORVANE_PAYPAL_BASE_DEFAULT},
    {OutsideService::PayPalSandbox, "ORVANE_PAYPAL_BASE", ORVANE_PAYPAL_SANDBOX_BASE_DEFAULT},
    {OutsideService::CloudBackup, "ORVANE_CLOUD_BACKUP_BASE", ORVANE_API_BASE_DEFAULT},
};

const ServiceSetting& SettingOf(OutsideService service) {
    for (const auto& setting : kServices)
        if (setting.service == service) return setting;
    // A service without a row gets the first one, so the order of the table matters there.
    return kServices[0];
}

}  // namespace

std::string BuiltInServiceBase(OutsideService service) { return SettingOf(service).builtIn; }

std::string OutsideServiceBase(OutsideService service) {
    const ServiceSetting& setting = SettingOf(service);
    const char* value = std::getenv(setting.environmentName);
    // Copied at once, since a later change of the environment may invalidate the pointer from
    // getenv.
    std::string base = value ? Trim(value) : std::string();
    if (base.empty()) return setting.builtIn;
    // Only one separator goes: "host//" becomes "host/". The text is known not to be empty here,
    // which back() requires.
    if (base.back() == '/' || base.back() == '\\') base.pop_back();
    return base;
}

const PublisherInfo& Publisher() {
    // Built on the first call, once even with several threads, and kept until exit, so the
    // reference stays valid.
    static const PublisherInfo kPublisher{ORVANE_PUBLISHER_COMPANY, ORVANE_PUBLISHER_WEBSITE, ORVANE_PUBLISHER_EMAIL,
                                          ORVANE_PUBLISHER_WHATSAPP, ORVANE_PUBLISHER_WHATSAPP_URL,
                                          ORVANE_PUBLISHER_PROVIDER_EMAIL};
    return kPublisher;
}

std::string ReceiptPlaceholderEmail() { return ORVANE_RECEIPT_PLACEHOLDER_EMAIL; }
