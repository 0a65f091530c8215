#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace collection {

// The engine's own address of a track's picture: its paths as they are,
// pictures on the web through the artwork cache; nothing for anything else.
std::optional<std::string> CoverAddress(std::string_view artwork);

}  // namespace collection
