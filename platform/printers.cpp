/*
 * Lists print queues and submits files by running lpstat and lp and reading what they write.
 * Listing takes two runs: the first fixes the set of queues, and the second only adds details to
 * queues already in it, so lines about unknown names are ignored.
 */
#include "platform/printers.h"

#include "common/text.h"
#include "platform/child_process.h"

#include <chrono>
#include <string_view>

namespace {

std::string RunLpstat(const std::vector<std::string>& arguments, int timeLimitMs) {
    ChildOptions options;
    options.output = ChildOutput::Capture;
    options.timeLimit = std::chrono::milliseconds(timeLimitMs);
    options.maxOutputBytes = 1 << 20;
    const ChildResult result = RunChild("lpstat", arguments, options);
    // A timed-out run counts as no output, so a list cut short is not taken for a complete one.
    // The exit code is not consulted.
    return result.timedOut ? std::string() : result.output;
}

// The views point into `text`, so the caller must keep that string alive while using them;
// ListPrinterQueues holds each output in a local for this. Blank lines are dropped.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = TrimView(text.substr(0, end));
        if (!line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The pointer is valid only until the vector grows, so it is used at once and not kept.
PrinterQueue* FindQueue(std::vector<PrinterQueue>& queues, std::string_view name) {
    for (PrinterQueue& queue : queues)
        if (queue.name == name) return &queue;
    return nullptr;
}

// One line of `lpstat -d -p -v`: the default, a queue's state or its device.
void ApplyStatusLine(std::vector<PrinterQueue>& queues, std::string_view line) {
    constexpr std::string_view kDefault = "system default destination:";
    constexpr std::string_view kDevice = "device for ";
    constexpr std::string_view kPrinter = "printer ";
    if (StartsWith(line, kDefault)) {
        if (PrinterQueue* queue = FindQueue(queues, TrimView(line.substr(kDefault.size())))) queue->isDefault = true;
    } else if (StartsWith(line, kDevice)) {
        const std::string_view rest = line.substr(kDevice.size());
        const size_t colon = rest.find(": ");
        if (colon == std::string_view::npos) return;
        if (PrinterQueue* queue = FindQueue(queues, rest.substr(0, colon))) queue->device = Trim(rest.substr(colon + 2));
    } else if (StartsWith(line, kPrinter)) {
        const std::string_view rest = line.substr(kPrinter.size());
        const size_t space = rest.find(' ');
        if (space == std::string_view::npos) return;
        // "printer Office disabled since ..." sets the flag for Office; other wording after the
        // name, such as "is idle", clears it.
        if (PrinterQueue* queue = FindQueue(queues, rest.substr(0, space)))
            queue->disabled = StartsWith(rest.substr(space + 1), "disabled");
    }
}

}  // namespace

std::vector<PrinterQueue> ListPrinterQueues(int timeLimitMs) {
    std::vector<PrinterQueue> queues;
    const std::string names = RunLpstat({"-e"}, timeLimitMs);
    for (const std::string_view name : Lines(names))
        if (!FindQueue(queues, name)) {
            PrinterQueue queue;
            queue.name = name;
            queues.push_back(std::move(queue));
        }
    // With no queues there is nothing to fill in, so the second run is skipped. Each run gets the
    // full time limit, so a listing may take about twice that.
    if (queues.empty()) return queues;
    const std::string states = RunLpstat({"-d", "-p", "-v"}, timeLimitMs);
    for (const std::string_view line : Lines(states)) ApplyStatusLine(queues, line);
    return queues;
}

PrintOutcome PrintFileWithLp(const std::string& printer, const std::string& file, bool raw, int timeLimitMs) {
    std::vector<std::string> arguments;
    if (!printer.empty()) arguments.insert(arguments.end(), {"-d", printer});
    if (raw) arguments.insert(arguments.end(), {"-o", "raw"});
    arguments.push_back(file);  // an absolute path, so never read as an option
    ChildOptions options;
    options.output = ChildOutput::CaptureWithErrors;
    options.timeLimit = std::chrono::milliseconds(timeLimitMs);
    options.maxOutputBytes = 64 << 10;
    const ChildResult result = RunChild("lp", arguments, options);
    PrintOutcome outcome;
    // When lp could not be started there is no output, so the start error takes its place. A
    // timed-out run keeps its text but is not ok.
    outcome.output = Trim(result.started ? result.output : result.startError);
    outcome.ok = result.started && !result.timedOut && result.exitCode == 0;
    return outcome;
}
