#pragma once

#include "common/status.h"
#include "lib/http/http_message.h"

#include <string>
#include <string_view>

// The JSON answer envelope shared by every router: success is {"ok":true,...},
// failure is {"ok":false,"error":"<sentence>"}.
std::string JsonOkText();
std::string JsonErrorText(std::string_view message);

// Status code, "application/json; charset=utf-8", "Connection: close",
// "Cache-Control: no-cache", and the text unchanged as the body.
void SendJson(web::Response& response, std::string text, int status = 200);
void SendJsonError(web::Response& response, std::string_view message, int status);
// {"ok":true} for a success, the failure envelope with `failureStatus` otherwise.
void SendStatus(web::Response& response, const Status& status, int failureStatus);

// For answers whose content comes from elsewhere (fetched documents and
// artwork, downloaded, uploaded, recorded and local files): the browser shows
// or plays it but never runs script from it in the engine's origin, and never
// guesses a more dangerous type than the one given.
void MarkContentFromElsewhere(web::Response& response);

// Streams a file as the answer: 200 with the content type, "Connection: close"
// and a day of caching for fonts and images (no caching otherwise); a missing
// file is 404 with the plain body "Not found".
void ServeFile(web::Response& response, const std::string& path, std::string_view contentType);
void SendNotFoundText(web::Response& response);
