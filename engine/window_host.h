#pragma once

#include <string>
#include <string_view>

// Shows the interface at `url`, the address the engine listens on: the player
// in its own window, else the default browser and the controller window, else
// (headless asked for, or no desktop) the headless wait. Returns when the window is
// closed or the process is asked to stop.
void RunWindowHost(std::string_view title, const std::string& url, int width, int height, bool headless);

// Prints "[OrvaneCode] Local engine listening at <url>" and waits for a stop signal.
void RunHeadless(const std::string& url);
