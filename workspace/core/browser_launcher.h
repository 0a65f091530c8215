#pragma once

#include <string>

// An http:// or https:// address (scheme in any case) holding no control
// character, double quote, dollar sign, apostrophe or backquote. Blanks pass.
bool IsAcceptableBrowserUrl(const std::string& url);

// Trims the address, checks it and hands it to the desktop's browser
// ("xdg-open" on PATH) as one argument, without waiting. True when handed over.
bool OpenInBrowser(const std::string& url);
