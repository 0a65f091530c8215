#pragma once

#include "music/service_parts.h"

#include <boost/json/object.hpp>

#include <string>

class TOrvaneManager;

// The ESC/POS pulse that opens a cash drawer on connector pin 2 (on 25, off
// 250, in units of 2 ms), followed by one 0 byte.
inline constexpr char kCashDrawerPulse[] = {0x1B, 0x70, 0x00, 0x19, static_cast<char>(0xFA), 0x00};

// Prints the request's `content` (the test receipt when blank) under its
// `title` to its `printerName`, or to the "defaultPrinter" setting when the
// request names none, or to the system's default printer when both are empty.
WorkspaceAnswer PrintJob(TOrvaneManager& manager, const boost::json::object& request);

// Sends the pulse unaltered as a raw job to the request's `printerName`, or
// to the system's default printer when it names none.
WorkspaceAnswer OpenCashDrawer(TOrvaneManager& manager, const boost::json::object& request);

// The test receipt, every line ended by CR LF.
std::string TestReceipt(const TOrvaneManager& manager, const std::string& title, const std::string& printer);
