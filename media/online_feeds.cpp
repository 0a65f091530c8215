/*
 * Fetches online documents through curl and answers stream requests with a redirect. A fetch
 * passes from address check to curl check to the transfer, and the first failure ends it with a
 * JSON error. A finished transfer is then judged by its status, size and body before the document
 * is passed on.
 */
#include "media/online_feeds.h"

#include "lib/http/reply.h"
#include "common/text.h"
#include "lib/json/json_writer.h"
#include "media/curl_tool.h"

namespace media {

namespace {

constexpr CurlFetch kFeedFetch{std::chrono::seconds(18), 10485760, kMediaUserAgent};

// Goes by the document's text and not by the type its server declared. An HTML page also starts
// with "<" and is therefore labelled XML.
std::string_view FeedContentType(std::string_view body) {
    const std::string_view head = TrimView(body.substr(0, 64));
    if (StartsWith(head, "<")) return "application/xml; charset=utf-8";
    if (StartsWith(head, "{") || StartsWith(head, "[")) return "application/json; charset=utf-8";
    return "text/plain; charset=utf-8";
}

// The failure answer; when the server answered with an error status,
// `httpStatus` carries it so that the interface can tell a missing page (the
// server was reached) from a lost connection.
void SendFeedFailure(web::Response& response, const CurlCapture& capture) {
    boost::json::object answer;
    answer["ok"] = false;
    answer["error"] = "Could not load that online feed right now. Check your connection and try again.";
    // A 404 from the feed's server still gives a 502 here, with httpStatus 404 inside the JSON.
    if (!capture.tooLarge && capture.status >= 400) answer["httpStatus"] = capture.status;
    SendJson(response, JsonText(answer), 502);
}

}  // namespace

void FetchFeed(const std::string& curlProgram, const std::string& address, const OutboundPolicy& policy,
               web::Response& response) {
    if (!IsWebUrl(address))
        return SendJsonError(response, "Please enter a valid web address starting with http:// or https://.", 400);
    if (!CurlAvailable(curlProgram))
        return SendJsonError(response, "Network helper is unavailable on this computer.", 500);

    CurlCapture capture;
    const Status ran = RunCurlCapture(curlProgram, kFeedFetch, address, policy, capture);
    if (!ran) return SendJsonError(response, ran.message, 500);
    // The run itself succeeded, but an oversized document, a status outside 200 to 399 or an empty
    // body is still no usable feed.
    if (capture.tooLarge || capture.status < 200 || capture.status >= 400 || capture.body.empty())
        return SendFeedFailure(response, capture);

    response.status = 200;
    response.SetHeader("Content-Type", FeedContentType(capture.body));
    response.SetHeader("Connection", "close");
    response.SetHeader("Cache-Control", "no-cache");
    // The move comes last because FeedContentType has to read the body first.
    response.body = std::move(capture.body);
}

void RedirectStream(const std::string& address, web::Response& response) {
    if (!IsWebUrl(address)) return SendJsonError(response, "Invalid audio address.", 400);
    response.status = 302;
    response.SetHeader("Location", address);
    response.SetHeader("Connection", "close");
    response.body.clear();
}

}  // namespace media
