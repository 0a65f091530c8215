#pragma once

#include <string>

// The desktop windows live in companion libraries beside the executable, loaded
// on demand, so the executable itself never links a toolkit and still starts on
// a machine without a desktop.

// The window icon: "ui/app-icon.png", else "ui/app-icon.ico", else the first
// "*.ico" in the base folder, else the first "*.ico" in "ui"; "" when none.
std::string FindAppIcon(const std::string& baseFolder);

// Runs the player in its own window ("orvane_webview.so"); true when the window
// ran and has now been closed, or a stop signal came while the library ran.
bool RunWebViewWindow(const std::string& title, const std::string& url, int width, int height);

// Opens the URL in the default browser and shows the controller window
// ("orvane_desktop.so"); true when the window ran and has now been closed, or a
// stop signal came while the library ran.
bool RunControllerWindow(const std::string& title, const std::string& url);
