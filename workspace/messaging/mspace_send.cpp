/*
 * Sends bulk SMS through MSpace in one HTTP call for the whole recipient list. MspaceSend gathers
 * the credentials, lets MspaceEndpoint pick the address and BuildRequest shape the call, then
 * hands a successful reply below 400 to Accepted, which counts the confirmed recipients. A call
 * that was tried writes one SMS log entry; unusable credentials are refused before that and leave
 * none.
 */
#include "workspace/messaging/mspace_send.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/text_helpers.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"
#include "workspace/messaging/provider_requests.h"
#include "workspace/messaging/sms_log.h"
#include "workspace/net/curl_http.h"

#include <cstdlib>

namespace {

namespace json = boost::json;

constexpr char kChannel[] = "MSpace Bulk SMS v2";
constexpr size_t kRawAnswerShown = 240;

struct MspaceCredentials {
    std::string apiKey, username, senderId, method;
};

// A text member present in the request wins even when it is empty, so a request with
// "mspaceApiKey" set to "" does not fall back to the saved key, and MspaceSend refuses it.
std::string RequestOrSaved(const json::object& request, const json::object& saved, std::string_view member) {
    if (const auto text = StringMember(request, member)) return Trim(*text);
    return GetTrimmedString(saved, member);
}

MspaceCredentials ReadCredentials(const json::object& request, const json::object& saved) {
    MspaceCredentials credentials{RequestOrSaved(request, saved, "mspaceApiKey"),
                                  RequestOrSaved(request, saved, "mspaceUsername"),
                                  RequestOrSaved(request, saved, "mspaceSenderId"),
                                  ToUpperAscii(RequestOrSaved(request, saved, "mspaceMethod"))};
    // An unknown method is not refused either: BuildRequest treats everything except GET and
    // POST_XML as JSON, so "PUT" also ends as a JSON POST.
    if (credentials.method.empty()) credentials.method = "POST_JSON";
    return credentials;
}

std::string WithoutOneTrailingSlash(std::string text) {
    if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

// The recipients go into the GET address as written; only bytes that would
// end or redirect the path segment ("/", "?", "#", "%", blanks, controls...) are encoded.
std::string RecipientsForPath(const std::string& recipients) {
    std::string out;
    for (const char c : recipients) {
        // The comma stays unencoded so that a recipient list keeps its separators inside the
        // single path segment.
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           c == '+' || c == ',' || c == '-' || c == '.' || c == '_' || c == '~' || c == ';';
        out += plain ? std::string(1, c) : UrlEncode(std::string_view(&c, 1));
    }
    return out;
}

OutboundRequest BuildRequest(const std::string& endpoint, const MspaceCredentials& c, const std::string& recipients,
                             const std::string& message) {
    OutboundRequest request;
    if (c.method == "GET") {
        request.method = "GET";
        request.accept = "application/json";
        // GET carries the credentials and the message as name=value path segments, without a query
        // or an apikey header. The encoding keeps a "/" in a value from starting a new segment.
        request.url = endpoint + "/apikey=" + UrlEncode(c.apiKey) + "/username=" + UrlEncode(c.username) +
                      "/senderId=" + UrlEncode(c.senderId) + "/recipient=" + RecipientsForPath(recipients) +
                      "/message=" + UrlEncode(message);
        return request;
    }
    request.method = "POST";
    request.url = endpoint;
    request.extraHeaders = {"apikey: " + c.apiKey};
    if (c.method == "POST_XML") {
        request.contentType = request.accept = "application/xml";
        request.body = "<sms><username>" + XmlEscape(c.username) + "</username><senderId>" + XmlEscape(c.senderId) +
                       "</senderId><recipient>" + XmlEscape(recipients) + "</recipient><message>" +
                       XmlEscape(message) + "</message></sms>";
    } else {
        request.contentType = request.accept = "application/json";
        request.body = JsonText(json::object{
            {"username", c.username}, {"senderId", c.senderId}, {"recipient", recipients}, {"message", message}});
    }
    return request;
}

// The first `count` characters of UTF-8 text (bytes that start no character are counted alone).
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t shown = 0; end < text.size() && shown < count; ++shown) {
        // Taking in the UTF-8 continuation bytes (10xxxxxx) keeps the cut from splitting a valid
        // character: "éa" is C3 A9 61, and a count of 1 returns C3 A9.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

WorkspaceAnswer Accepted(TOrvaneManager& manager, const std::string& body) {
    auto parsed = ParseJson(body);
    // The pointer looks into `parsed`, which must stay alive and unchanged while it is used. Null
    // covers a body that is not JSON as well as one without a "message" array; both are reported
    // as sent without counts and logged as 1.
    const json::array* results = parsed && parsed->is_object() ? GetArray(parsed->as_object(), "message") : nullptr;
    if (!results) {
        AppendSmsLog(manager, kChannel, "Dispatched", "MSpace response received", 1);
        return JsonAnswer(JsonText(json::object{{"ok", true},
                                                {"channel", "mspace"},
                                                {"message", "Message sent via MSpace."},
                                                {"raw", FirstCharacters(body, kRawAnswerShown)}}));
    }
    const int64_t total = static_cast<int64_t>(results->size());
    int64_t sent = 0;
    for (const json::value& result : *results) {
        const json::value* status = result.is_object() ? result.as_object().if_contains("status") : nullptr;
        // The status must be the number 111; the text "111" is not counted. Both integer kinds are
        // tested because Boost.JSON keeps signed and unsigned integers apart.
        if (status && status->is_int64() && status->as_int64() == 111) ++sent;
        else if (status && status->is_uint64() && status->as_uint64() == 111) ++sent;
    }
    const std::string counts = std::to_string(sent) + "/" + std::to_string(total);
    AppendSmsLog(manager, kChannel, sent >= 1 ? "Sent (111)" : "Rejected", counts + " message(s) accepted by MSpace v2",
                 static_cast<int>(total));
    // An accepted HTTP call can still be a rejection: three results with none at 111 give "0/3"
    // and ok false, while one at 111 gives "1/3" and ok true.
    return JsonAnswer(JsonText(json::object{
        {"ok", sent >= 1},
        {"channel", "mspace"},
        {"sentCount", sent},
        {"totalCount", total},
        {"mspaceResponse", *parsed},
        {"message", "MSpace Bulk SMS v2 dispatched: " + counts + " recipient(s) confirmed (status 111)."}}));
}

}  // namespace

std::string MspaceEndpoint(const json::object& integrations) {
    const char* fromEnvironment = std::getenv("ORVANE_MSPACE_URL");
    std::string endpoint = fromEnvironment ? Trim(fromEnvironment) : std::string();
    if (endpoint.empty()) endpoint = GetTrimmedString(integrations, "mspaceEndpoint");
    if (endpoint.empty()) endpoint = MspaceSendUrlDefault();
    // Without this, a saved address ending in "/" would give "//apikey=" in the GET form. Only one
    // is taken off, so "send//" becomes "send/".
    return WithoutOneTrailingSlash(std::move(endpoint));
}

WorkspaceAnswer MspaceSend(TOrvaneManager& manager, const json::object& request, const json::object& integrations,
                           const std::string& recipients, const std::string& message) {
    const MspaceCredentials credentials = ReadCredentials(request, integrations);
    // The API key becomes a header line in the POST forms, so a key with a line break gets the
    // same answer as a missing one, whichever method is set.
    if (credentials.apiKey.empty() || credentials.username.empty() || credentials.senderId.empty() ||
        !IsHeaderSafe(credentials.apiKey))
        return JsonAnswer(kMspaceCredentialsMissingJson, 422);

    const OutboundReply reply =
        HttpRequest(BuildRequest(MspaceEndpoint(integrations), credentials, recipients, message), manager.UpdatesFolder());
    if (reply.ok && reply.status < 400) return Accepted(manager, reply.body);

    const std::string code = std::to_string(reply.status);
    AppendSmsLog(manager, kChannel, "Failed (HTTP " + code + ")",
                 "Check endpoint URL, lowercase apikey header, username & senderId.", 1);
    // The code can be pasted into the JSON unescaped because std::to_string of an integer gives
    // only digits and perhaps a minus sign.
    return JsonAnswer(R"({"ok":false,"httpStatus":)" + code + R"(,"error":"Could not send via MSpace (error )" + code +
                          R"(). Check your Username, Secret Key, and Sender ID."})",
                      502);
}
