/*
 * Fills in a web::Response in one of two forms, a text body or an open file, with each sender
 * setting one and emptying the other. The JSON senders all end in SendJson, while ServeFile falls
 * back to SendNotFoundText when the file cannot be opened.
 */
#include "lib/http/reply.h"

#include "common/text.h"
#include "lib/json/json_writer.h"

std::string JsonOkText() { return "{\"ok\":true}"; }

std::string JsonErrorText(std::string_view message) {
    // The literals leave out the quotes around the message because JsonQuote adds them.
    return "{\"ok\":false,\"error\":" + JsonQuote(message) + "}";
}

void SendJson(web::Response& response, std::string text, int status) {
    response.status = status;
    response.SetHeader("Content-Type", "application/json; charset=utf-8");
    response.SetHeader("Connection", "close");
    response.SetHeader("Cache-Control", "no-cache");
    response.file.reset();
    response.body = std::move(text);
}

void SendJsonError(web::Response& response, std::string_view message, int status) {
    SendJson(response, JsonErrorText(message), status);
}

void SendStatus(web::Response& response, const Status& status, int failureStatus) {
    if (status.ok)
        SendJson(response, JsonOkText());
    else
        SendJsonError(response, status.message, failureStatus);
}

void MarkContentFromElsewhere(web::Response& response) {
    response.SetHeader("Content-Security-Policy", "sandbox; default-src 'none'");
    response.SetHeader("X-Content-Type-Options", "nosniff");
}

void SendNotFoundText(web::Response& response) {
    response.status = 404;
    response.file.reset();
    response.body = "Not found";
}

void ServeFile(web::Response& response, const std::string& path, std::string_view contentType) {
    // Opened before the response is touched, so a failure does not leave this file's headers on
    // the 404 answer.
    auto file = web::FileSource::OpenWhole(path);
    if (!file) {
        SendNotFoundText(response);
        return;
    }
    response.status = 200;
    response.SetHeader("Content-Type", contentType);
    response.SetHeader("Connection", "close");
    const bool cacheable = StartsWith(contentType, "font/") || StartsWith(contentType, "image/");
    // With no-cache a browser may still store the answer, but it must ask again before reusing it.
    response.SetHeader("Cache-Control", cacheable ? "public, max-age=86400" : "no-cache");
    response.body.clear();
    response.file = std::move(file);
}
