#pragma once

#include <string>

// The curl program every web call runs: "/usr/bin/curl" when it exists, else
// "curl" found on PATH; "" when there is none.
std::string LocateCurl();
