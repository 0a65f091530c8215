#pragma once

#include <string>
#include <string_view>

// Probes 16 ports upward from the URL's port for up to `totalMs` of pauses
// (40 ms each) and names the first that accepts a connection; the given URL
// when none does in time.
std::string WaitForEngineUrl(const std::string& url, int totalMs);

// Confirms the engine URL, then shows the interface. Until a desktop window
// exists this serves headless: it prints the listening line and returns when
// the user or the service manager asks the process to stop.
void RunWindowHost(std::string_view title, const std::string& url, int width, int height, bool headless);

// Prints "[OrvaneCode] Local engine listening at <url>" and waits for a stop signal.
void RunHeadless(const std::string& url);
