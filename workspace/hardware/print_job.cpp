/*
 * Turns a print or cash drawer request into a file and hands it to lp. PrintJob and OpenCashDrawer
 * each fill a PrintRequest; Dispatch writes it to a temporary file, prints it, deletes the file
 * and words the answer. This code takes the manager's lock only to read the saved printer, not
 * while lp runs.
 */
#include "workspace/hardware/print_job.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "platform/file_io.h"
#include "platform/printers.h"
#include "workspace/core/build_settings.h"
#include "workspace/core/orvane_manager.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/integration_settings.h"
#include "workspace/net/curl_http.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

namespace {

constexpr int kPrintTimeLimitMs = 8000;

// What one print sends: the bytes of the file and how the queue takes them.
struct PrintRequest {
    std::string printer;
    std::string fileContent;
    bool raw = false;
};

std::string ChosenPrinter(TOrvaneManager& manager, const boost::json::object& request) {
    // A printerName that is present but blank still counts as the request's choice: it gives "",
    // the system default, and the saved setting is not read.
    if (request.contains("printerName")) return GetTrimmedString(request, "printerName");
    std::lock_guard guard(manager.Lock);
    return GetTrimmedString(LoadIntegrations(manager), "defaultPrinter");
}

std::string PrintFileStem(const TOrvaneManager& manager) {
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return manager.UpdatesFolder() + "print_" + std::to_string(ticks.count());
}

WorkspaceAnswer Dispatch(TOrvaneManager& manager, const PrintRequest& job) {
    PrintOutcome outcome;
    // The file must stay until PrintFileWithLp returns; it is then removed whether or not the job
    // went through.
    if (auto file = WritePrivateTemporaryFile(PrintFileStem(manager), job.fileContent)) {
        outcome = PrintFileWithLp(job.printer, *file, job.raw, kPrintTimeLimitMs);
        ::unlink(file->c_str());
    } else {
        // Only the text is set here, so the 422 below relies on outcome.ok starting out false.
        outcome.output = "The print file could not be written.";
    }
    if (outcome.ok) {
        const std::string target = job.printer.empty() ? "System Default Printer" : job.printer;
        return JsonAnswer(JsonText(boost::json::object{{"ok", true}, {"message", "Sent print job cleanly to " + target + "."}}));
    }
    const std::string reason = outcome.output.empty() ? "No active printer queue" : outcome.output;
    return JsonErrorAnswer("Printer spooler could not dispatch job (" + reason +
                               "). Check that a printer is connected and online.",
                           422);
}

}  // namespace

std::string TestReceipt(const TOrvaneManager& manager, const std::string& title, const std::string& printer) {
    // Parentheses matter: with braces, {40, '='} would be a string of two characters.
    const std::string rule(40, '='), thin(40, '-');
    const std::string lines[] = {
        rule,
        "  " + ToUpperAscii(manager.AppName),
        "  " + title,
        rule,
        "Workstation : " + manager.MachineId,
        "Timestamp   : " + LocalNow(),
        "Printer     : " + (printer.empty() ? std::string("System Default") : printer),
        thin,
        "Hardware printer communication verified!",
        "Powered by Orvane Code Solutions",
        Publisher().website,
        rule,
        "",
    };
    std::string receipt;
    for (const std::string& line : lines) receipt += line + "\r\n";
    return receipt;
}

WorkspaceAnswer PrintJob(TOrvaneManager& manager, const boost::json::object& request) {
    PrintRequest job;
    job.printer = ChosenPrinter(manager, request);
    const std::string title = Trim(GetString(request, "title", manager.AppName + " \xE2\x80\x94 Hardware Printer Test"));
    std::string content = GetTrimmedString(request, "content");
    if (content.empty()) content = TestReceipt(manager, title, job.printer);
    // Trimming took any last line break off the request's content, so one is added to close its
    // final line.
    job.fileContent = WithCrLfLineEnds(content + "\n");
    return Dispatch(manager, job);
}

WorkspaceAnswer OpenCashDrawer(TOrvaneManager& manager, const boost::json::object& request) {
    PrintRequest job;
    // Unlike PrintJob, this does not fall back to the saved defaultPrinter.
    job.printer = GetTrimmedString(request, "printerName");
    // The length is given because the pulse holds 0 bytes: read as a C string it would stop after
    // 0x1B 0x70. The file is 6 bytes plus CR LF, 8 in all.
    job.fileContent = std::string(kCashDrawerPulse, sizeof kCashDrawerPulse) + "\r\n";
    job.raw = true;
    return Dispatch(manager, job);
}
