/*
 * Sends support tickets, provider requests and error reports to the product service, and keeps the
 * tickets in a local document. CreateTicket tries to deliver at once and stores the ticket with a
 * "synced" flag either way; SyncPendingTickets later sends again those not yet delivered. A
 * provider request is turned into an ordinary ticket and takes the same path. Network calls run
 * without manager.Lock, so the document is loaded afresh under the lock before each change.
 */
#include "workspace/tickets/support_tickets.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/http/reply.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/net/product_service.h"

#include <vector>

namespace {

namespace json = boost::json;

std::string TicketsPath(const TOrvaneManager& manager) { return manager.DataPath(kTicketsDocument); }

// Outcome of one attempt. `synced` and `refused` are never both true; both are false when the
// request itself failed.
struct Delivery {
    bool synced = false;
    std::string ticketRef;
    bool refused = false;  // the service answered, and did not take the ticket
};

// What the service's answer to a ticket says: delivered when it is an
// object with "ok" true (and maybe its own "ticket_ref"), or any JSON that is
// not an object; not delivered when the object lacks "ok" true or it is not JSON.
Delivery ReadTicketAnswer(const JsonReply& reply, const std::string& localRef) {
    // Starts from the local reference, which stays unless an accepted answer brings a "ticket_ref"
    // of its own.
    Delivery delivery{reply.ok, localRef};
    if (!reply.ok) return delivery;
    const auto answer = ParseJson(reply.body);
    if (!answer) return {false, localRef, true};
    if (const json::object* object = answer->if_object()) {
        if (!GetBool(*object, "ok", false)) return {false, localRef, true};
        if (const auto ref = StringMember(*object, "ticket_ref")) delivery.ticketRef = std::string(*ref);
    }
    return delivery;
}

// A ticket without a "synced" member counts as unsent. Elements that are not objects are passed
// over.
bool IsUnsynced(const json::value& element) {
    const json::object* ticket = element.if_object();
    return ticket && !GetBool(*ticket, "synced", false);
}

}  // namespace

void MarkDeliveredTickets(json::array& stored, const std::vector<json::object>& delivered) {
    // Local references repeat from day to day, and tickets added while a sync
    // ran were never sent, so only an entry equal in every member will do.
    for (const json::object& ticket : delivered) {
        // Each delivered ticket marks at most one entry. With two identical entries delivered, the
        // first pass marks one, which then no longer counts as unsynced, so the second pass finds
        // the other.
        for (json::value& element : stored) {
            // The comparison has to come before the flag is set, because the delivered copy still
            // holds the members as they were when sent.
            if (!IsUnsynced(element) || element.as_object() != ticket) continue;
            element.as_object()["synced"] = true;
            break;
        }
    }
}

std::string CreateTicket(TOrvaneManager& manager, const json::object& request) {
    const auto text = [&request](std::string_view member) { return GetTrimmedString(request, member); };
    const std::string name = text("name"), email = text("email"), phone = text("phone"), message = text("message");
    std::string subject = text("subject");
    // Name and message are required, and one of email and phone is enough. A blank subject gets a
    // default instead of an error.
    if (name.empty() || message.empty())
        return R"({"ok":false,"error":"Please enter your name and describe how we can help."})";
    if (email.empty() && phone.empty())
        return R"({"ok":false,"error":"Please include your email or WhatsApp phone so we can reply."})";
    if (subject.empty()) subject = manager.AppName + " In-App Support Request";
    // Taken before the request, so a slow delivery does not shift the recorded time.
    const std::string createdAt = LocalNow(kDateTimeMinutesPattern);
    // Built from the time of day alone: 09:05:07 gives "TCK-LOCAL-090507". It is not unique across
    // days.
    const std::string localRef = "TCK-LOCAL-" + LocalNow("hhnnss");

    json::object ticket = ProductIdentityMembers(manager);
    ticket["name"] = name;
    ticket["email"] = email;
    ticket["phone"] = phone;
    ticket["subject"] = subject;
    ticket["message"] = message;
    // Posted before the three bookkeeping members below are added, so this first attempt carries
    // only the product identity and what the user entered.
    const Delivery delivery = ReadTicketAnswer(PostProductJson(manager, SupportTicketUrl(), ticket), localRef);
    ticket["ticketRef"] = delivery.ticketRef;
    ticket["synced"] = delivery.synced;
    ticket["createdAt"] = createdAt;
    {
        // Locked only now that the network call is over. Loading inside the lock keeps tickets
        // that were stored in the meantime.
        std::lock_guard guard(manager.Lock);
        json::value stored = manager.LoadDocument(TicketsPath(manager), DocumentKind::Array);
        json::array& tickets = stored.as_array();
        // Newest first.
        tickets.insert(tickets.begin(), ticket);
        if (!manager.SaveDocument(TicketsPath(manager), stored))
            return JsonErrorText("The ticket could not be stored.");
    }
    json::object answer{{"ok", true}, {"synced", delivery.synced}, {"ticketRef", delivery.ticketRef}};
    // Tells the screen whether the service refused the ticket or could not be reached.
    if (delivery.refused) answer["serviceRefused"] = true;
    return JsonText(answer);
}

// Works in three steps: copy the list under the lock, send without it, then lock again and mark
// what was delivered. Tickets that fail stay unsynced for a later run.
void SyncPendingTickets(TOrvaneManager& manager) {
    json::value pending;
    {
        std::lock_guard guard(manager.Lock);
        pending = manager.LoadDocument(TicketsPath(manager), DocumentKind::Array);
    }
    std::vector<json::object> delivered;
    for (const json::value& element : pending.as_array()) {
        // Leaves the loop but not the function, so tickets already delivered are still marked
        // below and are not sent again.
        if (manager.IsStopping()) break;
        if (!IsUnsynced(element)) continue;
        // The stored entry goes out whole, with its "ticketRef", "synced" and "createdAt" members.
        const JsonReply reply = PostProductJson(manager, SupportTicketUrl(), element.as_object());
        // Only `synced` is used, so the reference passed in does not matter. The copy kept here
        // must stay unchanged, since MarkDeliveredTickets finds the entry by equality.
        if (ReadTicketAnswer(reply, {}).synced) delivered.push_back(element.as_object());
    }
    if (delivered.empty()) return;
    std::lock_guard guard(manager.Lock);
    // The copy from the start may be out of date, and saving it would drop tickets created during
    // the sending.
    json::value stored = manager.LoadDocument(TicketsPath(manager), DocumentKind::Array);
    MarkDeliveredTickets(stored.as_array(), delivered);
    manager.SaveDocument(TicketsPath(manager), stored);
}

// Only a missing provider name gives 422 here. Errors found later by CreateTicket come back as its
// own JSON text.
WorkspaceAnswer ProviderRequest(TOrvaneManager& manager, const json::object& request) {
    const std::string channel = GetTrimmedString(request, "channel", "SMS");
    const std::string provider = GetTrimmedString(request, "providerName");
    const std::string country = GetTrimmedString(request, "country");
    const std::string contact = GetTrimmedString(request, "contact");
    const std::string notes = GetTrimmedString(request, "notes");
    if (provider.empty())
        return JsonAnswer(R"({"ok":false,"error":"Enter the provider name you would like us to add."})", 422);

    // For channel "SMS", provider "Acme" and country "Kenya" this gives "[PROVIDER REQUEST] SMS:
    // Acme (Kenya)"; without a country the brackets are left out.
    std::string subject = "[PROVIDER REQUEST] " + channel + ": " + provider;
    if (!country.empty()) subject += " (" + country + ")";
    // The contact always goes into "phone", and also into "email" when it contains "@". Otherwise
    // "email" is the publisher's address for provider requests, which lets a request without a
    // contact meet CreateTicket's demand for an email or phone.
    const json::object ticket{
        {"name", GetTrimmedString(request, "businessName", manager.AppName + " User")},
        {"phone", contact},
        {"email", contact.find('@') != std::string::npos ? contact : Publisher().providerRequestEmail},
        {"subject", subject},
        {"message", "Channel: " + channel + " | Provider: " + provider + " | Region: " + country +
                        " | Contact: " + contact + " | Notes: " + notes},
    };
    return JsonAnswer(CreateTicket(manager, ticket));
}

// "ok" is true whether or not the report got through; "sent" and the message tell the two cases
// apart.
std::string ReportError(TOrvaneManager& manager, const json::object& request) {
    json::object report = ProductIdentityMembers(manager);
    report["section"] = GetTrimmedString(request, "section", "workspace");
    report["error_message"] = GetTrimmedString(request, "error_message", "Unexpected display issue");
    for (const char* member : {"error_stack", "url", "user_agent"}) report[member] = GetTrimmedString(request, member);
    const bool sent = PostProductJson(manager, ErrorReportUrl(), report).ok;
    const std::string& support = Publisher().email;
    return JsonText(json::object{
        {"ok", true},
        {"sent", sent},
        {"message", sent ? "Our team at " + support + " has been notified."
                         : "Error saved locally; will notify " + support + " when back online."},
    });
}
