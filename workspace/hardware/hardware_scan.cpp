/*
 * Builds the JSON list of printers and modems and stores it on the manager, where the info answer
 * picks it up. HardwareScan gathers both lists first and takes the manager's lock only to store
 * the text, so a slow tool or port does not hold up others who need the lock. The two FromAnswer
 * functions reduce raw modem replies to a model and an IMEI.
 */
#include "workspace/hardware/hardware_scan.h"

#include "common/text.h"
#include "common/time_format.h"
#include "lib/json/json_writer.h"
#include "platform/printers.h"
#include "platform/serial_probe.h"
#include "workspace/core/orvane_manager.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cctype>
#include <mutex>

namespace {

namespace json = boost::json;

constexpr int kToolTimeLimitMs = 8000;

json::array PrinterObjects() {
    json::array printers;
    for (const PrinterQueue& queue : ListPrinterQueues(kToolTimeLimitMs))
        printers.push_back(json::object{
            {"name", queue.name},
            {"port", queue.device.empty() ? std::string("USB/Spooler") : queue.device},
            {"isDefault", queue.isDefault},
            {"status", queue.disabled ? "Offline" : "Ready"},
        });
    return printers;
}

json::array ModemObjects() {
    json::array modems;
    for (const std::string& port : SerialPortCandidates()) {
        const ModemProbe probe = ProbeSerialModem(port);
        // A port that opens is listed even if both answers are empty: the model is then the
        // fallback and the imei "".
        if (!probe.opened) continue;
        modems.push_back(json::object{
            {"model", ModemModelFromAnswer(probe.modelAnswer, "Serial / USB GSM Modem (" + port + ")")},
            {"port", port},
            {"imei", ImeiFromAnswer(probe.serialAnswer)},
            {"status", "Ready"},
        });
    }
    return modems;
}

void EraseAll(std::string& text, std::string_view piece) {
    // The search resumes at the same index because the rest of the text has moved up to it. An
    // empty piece would never end the loop.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

}  // namespace

std::string ModemModelFromAnswer(const std::string& answer, const std::string& fallback) {
    if (answer.empty() || answer.find("ERROR") != std::string::npos) return fallback;
    std::string clean = answer;
    // "AT+GMM\r\nM100\r\nOK\r\n" becomes "M100".
    for (const std::string_view piece : {"AT+GMM", "OK", "\r", "\n"}) EraseAll(clean, piece);
    clean = Trim(clean);
    return clean.empty() ? fallback : clean;
}

std::string ImeiFromAnswer(const std::string& answer) {
    size_t run = 0;
    for (size_t i = 0; i < answer.size(); ++i) {
        run = std::isdigit(static_cast<unsigned char>(answer[i])) ? run + 1 : 0;
        // The run ends at i, so it began at i - 14: after two line-break bytes, the 15th digit is
        // at 16 and the copy starts at 2. A longer run gives its first 15 digits.
        if (run == 15) return answer.substr(i - 14, 15);
    }
    return {};
}

std::string HardwareScan(TOrvaneManager& manager) {
    json::object scan{{"ok", true}, {"scannedAt", LocalNow()}};
    scan.emplace("printers", PrinterObjects());
    scan.emplace("modems", ModemObjects());
    std::string text = JsonText(scan);
    std::lock_guard guard(manager.Lock);
    manager.HardwareJson = text;
    return text;
}
