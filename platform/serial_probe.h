#pragma once

#include <string>
#include <vector>

// GSM modems on serial ports, found without any tool: the candidate device
// paths are looked up in /dev, and each is opened with termios at 115200 8N1
// and asked for its model (AT+GMM, then 180 ms) and serial number (AT+CGSN,
// then 220 ms).

// The character devices /dev/ttyUSB*, /dev/ttyACM* and /dev/serial/by-id/*,
// a by-id link left out when it names a device already listed. Sorted.
std::vector<std::string> SerialPortCandidates();

struct ModemProbe {
    bool opened = false;      // false: the port could not be opened or set up
    std::string modelAnswer;  // the raw answer to AT+GMM
    std::string serialAnswer; // the raw answer to AT+CGSN
};

// Asks the device at `path` (a character device) what it is.
ModemProbe ProbeSerialModem(const std::string& path);
