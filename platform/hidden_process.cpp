/*
 * Hands the program to RunChild with both output streams captured, then reduces the result to one
 * success flag and trimmed text; a limit of zero or below leaves the option's default in place.
 */
#include "platform/hidden_process.h"

#include "common/text.h"
#include "platform/child_process.h"

HiddenRun RunHidden(const std::string& program, const std::vector<std::string>& arguments, int timeLimitMs) {
    ChildOptions options;
    options.output = ChildOutput::CaptureWithErrors;
    if (timeLimitMs > 0) options.timeLimit = std::chrono::milliseconds(timeLimitMs);
    const ChildResult result = RunChild(program, arguments, options);
    return {result.started && !result.timedOut && result.exitCode == 0, Trim(result.output)};
}
