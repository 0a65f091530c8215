#pragma once

#include <chrono>
#include <string>

// Sending one text message through a GSM modem on a serial port, with AT
// commands in text mode. The port is opened with termios at 115200 baud,
// 8 data bits, no parity, one stop bit, and held exclusively while in use.

// The pauses after each command, the limit on any one write, and on the whole exchange.
struct ModemTimings {
    std::chrono::milliseconds afterTextMode{300};   // after "AT+CMGF=1"
    std::chrono::milliseconds afterRecipient{350};  // after "AT+CMGS=..."
    std::chrono::milliseconds afterMessage{1500};   // after the text and Ctrl-Z
    std::chrono::milliseconds writeLimit{3000};
    std::chrono::milliseconds exchangeLimit{9000};  // writes that would run past it fail the number
};

enum class ModemPortCheck {
    Usable,
    NotUnderDev,          // the path (symbolic links followed) is not under /dev/
    NotCharacterDevice,   // missing, or not a character device
};

// Looks at the path without opening it.
ModemPortCheck CheckModemPort(const std::string& port);

enum class ModemOutcome {
    Sent,          // the modem answered, and not with ERROR
    Refused,       // the modem answered ERROR
    Silent,        // nothing came back
    PortUnusable,  // refused by CheckModemPort, or could not be opened, set up or written
};

// "AT+CMGF=1", pause; "AT+CMGS=\"<number>\"", pause; the text and Ctrl-Z, pause;
// then whatever the modem answered decides. Double quotes and control
// characters are taken out of the number, and Ctrl-Z and ESC out of the text,
// so neither can end a command early.
ModemOutcome SendModemText(const std::string& port, const std::string& number, const std::string& text,
                           const ModemTimings& timings = {});
