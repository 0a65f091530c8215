#pragma once

#include <string>

// Values fixed when the program is built (CMake cache variables of the same
// names), with the environment overrides that point tests at local fakes.

// The outside services the workspace calls. Each has a built-in base address
// that the environment variable ORVANE_<NAME>_BASE replaces when it is set.
enum class OutsideService {
    ProductApi,  // ORVANE_API_BASE: the publisher's product web service
    Mspace,      // ORVANE_MSPACE_BASE: MSpace bulk SMS
    // Messaging providers (an override of Africa's Talking replaces its live
    // and sandbox hosts alike; Twilio serves SMS and WhatsApp).
    AfricasTalking,         // ORVANE_AFRICASTALKING_BASE
    AfricasTalkingSandbox,  // ORVANE_AFRICASTALKING_BASE
    Twilio,                 // ORVANE_TWILIO_BASE
    Vonage,                 // ORVANE_VONAGE_BASE
    ClickSend,              // ORVANE_CLICKSEND_BASE
    Resend,                 // ORVANE_RESEND_BASE
    SendGrid,               // ORVANE_SENDGRID_BASE
    Brevo,                  // ORVANE_BREVO_BASE
    Mailgun,                // ORVANE_MAILGUN_BASE
    Postmark,               // ORVANE_POSTMARK_BASE
    MetaGraph,              // ORVANE_META_GRAPH_BASE: WhatsApp Cloud
    Paystack,       // ORVANE_PAYSTACK_BASE: Paystack
    PayPal,         // ORVANE_PAYPAL_BASE: PayPal live
    PayPalSandbox,  // ORVANE_PAYPAL_BASE as well: PayPal sandbox
    CloudBackup,  // ORVANE_CLOUD_BACKUP_BASE: the product web service, for remote cloud backups only
};

// The base address in use: the trimmed override without one trailing "/" or
// "\", when it is set and not blank; otherwise the built-in one. Read on every call.
std::string OutsideServiceBase(OutsideService service);
// The built-in base address, whatever the environment says.
std::string BuiltInServiceBase(OutsideService service);

// The publisher's name and contact details shown in the interface's "about" box.
struct PublisherInfo {
    std::string company;
    std::string website;
    std::string email;
    std::string whatsapp;
    std::string whatsappUrl;
    std::string providerRequestEmail;  // named on requests for a new messaging provider
};
const PublisherInfo& Publisher();

// The receipt address sent to Paystack when the customer gave none.
std::string ReceiptPlaceholderEmail();
