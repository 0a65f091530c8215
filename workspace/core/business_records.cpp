/*
 * Keeps the business profile and the customer list as two JSON documents, each loaded, changed and
 * saved whole. The two request handlers hold the manager's lock from load to save, so simultaneous
 * requests cannot overwrite each other's changes. The helpers below them take no lock and rely on
 * the caller for it. A failed save is answered with status 500, and a successful change returns
 * the new state.
 */
#include "workspace/core/business_records.h"

#include "common/text.h"
#include "common/time_format.h"
#include "common/url_codec.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "workspace/core/app_identity.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"

#include <chrono>

namespace {

namespace json = boost::json;

Status SaveRecord(TOrvaneManager& manager, const char* document, const json::value& value) {
    EnsureFolder(manager.BaseDir + kDataFolder);
    return manager.SaveDocument(manager.DataPath(document), value);
}

WorkspaceAnswer SaveFailed() { return JsonErrorAnswer("The records could not be saved.", 500); }

// "CUST-" and the local time to the millisecond. A customer saved within the
// same millisecond as a stored one gets the next free millisecond, so a new
// record never takes the place of another one by sharing its id.
std::string NewCustomerId(const json::array& stored) {
    // Ids are compared as stored text. The check also covers the hour that local time repeats when
    // clocks go back: if the stamp ending in 123 is taken, the one ending in 124 is tried next.
    const auto taken = [&stored](const std::string& id) {
        for (const json::value& element : stored)
            if (const json::object* record = element.if_object(); record && GetString(*record, "id") == id) return true;
        return false;
    };
    auto moment = std::chrono::system_clock::now();
    std::string id;
    do {
        id = "CUST-" + FormatLocalTime(moment, kCompactStampMillisPattern);
        moment += std::chrono::milliseconds(1);
    } while (taken(id));
    return id;
}

// Builds the complete record from the request; members not named here are not stored. An id given
// by the request is used as it is, even if no stored customer has it.
json::object CustomerRecord(const json::object& request, const json::array& stored) {
    const auto text = [&request](std::string_view member) { return GetTrimmedString(request, member); };
    std::string id = text("id");
    if (id.empty()) id = NewCustomerId(stored);
    return json::object{{"id", id},
                        {"name", text("name")},
                        {"phone", text("phone")},
                        {"email", text("email")},
                        {"kraPin", ToUpperAscii(text("kraPin"))},
                        {"address", text("address")},
                        {"nfcTag", ToUpperAscii(text("nfcTag"))},
                        {"notes", text("notes")},
                        {"updatedAt", LocalNow()}};
}

// The same customer saved again: the same id, or the same name (ASCII case
// ignored) with exactly the same phone.
bool IsSameCustomer(const json::object& stored, const json::object& record) {
    // The phone must match to the character, spacing included. Two records of the same name that
    // both have an empty phone count as one customer.
    if (GetString(stored, "id") == GetString(record, "id")) return true;
    return EqualsIgnoreCase(GetString(stored, "name"), GetString(record, "name")) &&
           GetString(stored, "phone") == GetString(record, "phone");
}

WorkspaceAnswer ListAnswer(const json::array& customers) {
    return JsonAnswer(JsonText(json::object{{"ok", true}, {"customers", customers}}));
}

WorkspaceAnswer DeleteCustomer(TOrvaneManager& manager, const json::array& stored, std::string_view query,
                               const json::object& request) {
    // An id in the query wins over one in the body.
    std::string id = Trim(RawQueryParam(query, "id"));
    if (id.empty()) id = GetTrimmedString(request, "id");
    json::array kept;
    for (const json::value& element : stored) {
        const json::object* record = element.if_object();
        // Entries that are not objects are dropped along the way. An id nobody has removes no
        // customer and still gets the normal list answer.
        if (record && GetString(*record, "id") != id) kept.push_back(element);
    }
    if (!SaveRecord(manager, kCustomersDocument, kept)) return SaveFailed();
    return ListAnswer(kept);
}

WorkspaceAnswer SaveCustomer(TOrvaneManager& manager, const json::array& stored, const json::object& request) {
    if (GetTrimmedString(request, "name").empty())
        return JsonAnswer(R"({"ok":false,"error":"Enter customer name."})", 422);
    const json::object record = CustomerRecord(request, stored);
    // The new record goes first, so the list runs from the latest saved customer to the oldest.
    json::array customers{record};
    for (const json::value& element : stored) {
        const json::object* other = element.if_object();
        // A matching record is replaced entirely, its id included, not merged with the new one;
        // several matches all give way to it.
        if (other && !IsSameCustomer(*other, record)) customers.push_back(element);
    }
    if (!SaveRecord(manager, kCustomersDocument, customers)) return SaveFailed();
    return JsonAnswer(JsonText(json::object{{"ok", true},
                                            {"customer", record},
                                            {"customers", customers},
                                            {"message", "Customer saved for instant recall!"}}));
}

}  // namespace

json::object LoadBusinessProfile(TOrvaneManager& manager) {
    json::value profile = manager.LoadDocument(manager.DataPath(kBusinessDocument), DocumentKind::Object);
    // as_object needs the loaded value to be an object, which is the kind asked for above. The
    // move takes it out of the local value instead of copying it.
    return std::move(profile.as_object());
}

WorkspaceAnswer BusinessProfile(TOrvaneManager& manager, std::string_view method, const json::object& request) {
    std::lock_guard guard(manager.Lock);
    json::object profile = LoadBusinessProfile(manager);
    const bool saving = method == "POST";
    if (saving) {
        // Merges into the stored profile: members the request leaves out keep their value, and one
        // that is not a string becomes empty, so {"a":" x ","b":5} stores "x" and "".
        for (const auto& member : request) {
            const json::string* text = member.value().if_string();
            profile[member.key()] = text ? Trim(*text) : std::string();
        }
        if (!SaveRecord(manager, kBusinessDocument, profile)) return SaveFailed();
    }
    // The profile is moved from here, so it must already have been saved.
    json::object answer{{"ok", true}, {"profile", std::move(profile)}};
    if (saving) answer["message"] = "Business details & Tax PIN saved.";
    return JsonAnswer(JsonText(answer));
}

WorkspaceAnswer Customers(TOrvaneManager& manager, std::string_view method, std::string_view query,
                          const json::object& request, std::string_view action) {
    std::lock_guard guard(manager.Lock);
    const json::value stored = manager.LoadDocument(manager.DataPath(kCustomersDocument), DocumentKind::Array);
    // Refers into the loaded value, which therefore has to live until the answer is built.
    const json::array& customers = stored.as_array();
    if (method == "GET") return ListAnswer(customers);
    // A POST with the action "delete" is treated like DELETE; any other request that is not a GET
    // saves a customer.
    if (method == "DELETE" || action == "delete")
        return DeleteCustomer(manager, customers, query, request);
    return SaveCustomer(manager, customers, request);
}
