/*
 * Sends one text to a comma-separated list of numbers through a serial GSM modem. ModemSend
 * settles on a port, checks it, then works through the pieces in order, counting those that
 * SendModemText reports as sent. One success is enough for an ok answer and a log entry; with
 * none, the caller gets a 422 and no entry is written.
 */
#include "workspace/messaging/modem_send.h"

#include "common/text.h"
#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"
#include "workspace/core/text_helpers.h"
#include "workspace/core/workspace_answers.h"
#include "workspace/messaging/sms_log.h"

#include <vector>

namespace {

// The pieces between commas, blanks kept.
std::vector<std::string> SplitAtCommas(const std::string& text) {
    // Text without a comma, empty text included, gives one piece, so the result is never empty.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return pieces;
        start = comma + 1;
    }
}

}  // namespace

WorkspaceAnswer ModemSend(TOrvaneManager& manager, const boost::json::object& integrations, const std::string& port,
                          const std::string& recipients, const std::string& message, const ModemTimings& timings) {
    // A port given by the caller wins over the saved "modemPort". A port of blanks alone is not
    // empty at this test, so it does not fall back and is refused below.
    const std::string device = Trim(port.empty() ? GetTrimmedString(integrations, "modemPort") : port);
    if (device.empty())
        return JsonErrorAnswer("No modem port is selected. Run the hardware scan and choose the modem's port first.",
                               422);
    if (CheckModemPort(device) != ModemPortCheck::Usable)
        return JsonErrorAnswer("The modem port " + device +
                                   " is not a serial device. Run the hardware scan and choose the modem's port.",
                               422);

    const std::vector<std::string> pieces = SplitAtCommas(recipients);
    // Blank pieces count towards the total although the loop skips them: two numbers with ",,"
    // between them make three pieces, so two sends read "2/3".
    const int total = static_cast<int>(pieces.size());
    int sent = 0;
    for (const std::string& piece : pieces) {
        const std::string number = NormalizePhone(piece);
        if (number.empty()) continue;
        if (SendModemText(device, number, message, timings) == ModemOutcome::Sent) ++sent;
    }
    if (sent == 0)
        return JsonErrorAnswer("The modem on " + device +
                                   " did not respond to AT+CMGS. Check the SIM card and the signal, then try again.",
                               422);

    const std::string counts = std::to_string(sent) + "/" + std::to_string(total);
    AppendSmsLog(manager, "GSM Modem (" + device + ")", "Sent", counts + " SMS dispatched through the GSM modem", total);
    return JsonAnswer(JsonText(boost::json::object{{"ok", true},
                                                   {"channel", "modem"},
                                                   {"sentCount", sent},
                                                   {"totalCount", total},
                                                   {"message", "GSM modem sent " + counts + " SMS via " + device + "."}}));
}
