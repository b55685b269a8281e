// The system's print queues, as CUPS lists them.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum PrinterListResult : int {
    kPrinterListOk = 0,
    kPrinterListFailed = -1,  // the CUPS server could not be asked
};

// Names of the queues (instances left out) in the server's order; names is
// emptied first.
int ListPrinters(std::vector<std::string>& names);

// The queue's page on the CUPS web interface of the server in use, e.g.
// http://localhost:631/printers/Label_1; empty for an empty name.
std::string PrinterWebPage(const std::string& name);

}  // namespace platform
