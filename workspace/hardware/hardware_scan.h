#pragma once

#include <string>

class TOrvaneManager;

// Lists the printer queues and probes the serial ports for GSM modems, keeps
// the result as the manager's HardwareJson and returns its JSON text:
// {"ok":true,"scannedAt":..., "printers":[...], "modems":[...]}. A tool that
// cannot run only leaves its list empty.
std::string HardwareScan(TOrvaneManager& manager);

// A modem's model from its answer to AT+GMM: the answer without the echoed
// command, "OK" and line breaks; `fallback` when that leaves nothing or the
// modem answered ERROR.
std::string ModemModelFromAnswer(const std::string& answer, const std::string& fallback);
// The first run of 15 digits in the answer to AT+CGSN, or "".
std::string ImeiFromAnswer(const std::string& answer);
