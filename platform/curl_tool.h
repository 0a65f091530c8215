#pragma once

#include <string>
#include <string_view>

// The curl program every web call runs: "/usr/bin/curl" when it exists, else
// "curl" found on PATH; "" when there is none.
std::string LocateCurl();

// True for an http:// or https:// address (letter case and surrounding white
// space aside) that holds no line break: the only addresses handed to curl or
// to the browser.
bool IsWebUrl(std::string_view text);
