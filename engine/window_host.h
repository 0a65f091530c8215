#pragma once

#include <string>
#include <string_view>

// Probes 16 ports upward from the URL's port for up to `totalMs` of pauses
// (40 ms each) and names the first that accepts a connection; the given URL
// when none does in time.
std::string WaitForEngineUrl(const std::string& url, int totalMs);

// Confirms the engine URL, then shows the interface: the player in its own
// window, else the default browser and the controller window, else (headless
// asked for, or no desktop) the headless wait. Returns when the window is
// closed or the process is asked to stop.
void RunWindowHost(std::string_view title, const std::string& url, int width, int height, bool headless);

// Prints "[OrvaneCode] Local engine listening at <url>" and waits for a stop signal.
void RunHeadless(const std::string& url);
