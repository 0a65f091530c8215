#pragma once

#include <string>
#include <vector>

struct HiddenRun {
    bool ok = false;     // the program ran to its end with exit code 0
    std::string output;  // standard output and error together, trimmed
};

// Runs a program without a window, its output captured while it runs. A time
// limit above 0 milliseconds kills the program when passed (and the run fails).
HiddenRun RunHidden(const std::string& program, const std::vector<std::string>& arguments, int timeLimitMs);
