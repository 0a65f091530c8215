#pragma once

#include "common/status.h"

#include <boost/json/value.hpp>

#include <functional>
#include <optional>
#include <string_view>

class LocalPlayer;

// The player's state sections as the phone apps read and change them: through the
// player API inside this process, so that every change raises the section's revision
// and reaches the open player screens exactly as a save from a screen does.
namespace subsonic {

// The section as the player API gives it.
Status ReadPlayerSection(LocalPlayer& player, std::string_view name, boost::json::value& value);

// Makes the new value from a copy of the section; nothing when there is nothing to change.
// It may run again on a newer copy, so it describes the change ("add this track if it is
// missing"), not a step from one particular copy.
using SectionEdit = std::function<std::optional<boost::json::value>(const boost::json::value& current)>;

// Applies `edit` to the newest copy and saves it under that copy's revision. When a screen
// saved in between, the save is refused and the edit is made again on that newer copy.
Status EditPlayerSection(LocalPlayer& player, std::string_view name, const SectionEdit& edit);

}  // namespace subsonic
