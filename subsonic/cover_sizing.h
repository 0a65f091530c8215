#pragma once

#include "lib/http/http_message.h"

#include <optional>
#include <string>
#include <string_view>

// Cover pictures made to fit the size an app asks for (libgd).
namespace subsonic {

// The picture scaled down, keeping its shape, so that neither side is larger
// than `size`; PNG stays PNG (it may be transparent), anything else becomes
// JPEG. Nothing when it is already small enough or cannot be read.
std::optional<std::string> ScaledPicture(std::string_view bytes, int size, std::string& contentType);

// Scales the picture a response carries (in its body or its file) in place;
// leaves the response as it was when there is nothing to scale.
void FitCover(web::Response& response, int size);

}  // namespace subsonic
