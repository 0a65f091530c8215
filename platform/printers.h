#pragma once

#include <string>
#include <vector>

// Printers through the CUPS command-line tools found on PATH: `lpstat` lists
// the destinations, `lp` prints a file. Every run is bounded by `timeLimitMs`.

struct PrinterQueue {
    std::string name;
    std::string device;  // the device URI ("usb://...", "socket://..."); "" when lpstat gave none
    bool isDefault = false;
    bool disabled = false;  // the queue stops jobs ("printer NAME disabled ...")
};

// The destinations `lpstat -e` names, with what `lpstat -d -p -v` says of
// each. Nothing when there are none or lpstat cannot run.
std::vector<PrinterQueue> ListPrinterQueues(int timeLimitMs);

struct PrintOutcome {
    bool ok = false;
    std::string output;  // what lp wrote (standard output and error), trimmed
};

// Prints the file with `lp`: to `printer` when it is not empty (the name is
// one argument, never read as an option), else to the system's default
// destination. `raw` sends the bytes to the queue unfiltered (`-o raw`).
PrintOutcome PrintFileWithLp(const std::string& printer, const std::string& file, bool raw, int timeLimitMs);
