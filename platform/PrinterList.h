// The system's print queues, as CUPS lists them.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum PrinterListResult : int {
    kPrinterListOk = 0,
    kPrinterListFailed = -1,    // the CUPS server could not be asked
    kPrinterListTimedOut = -2,  // the server took the request but did not answer in time
};

// Names of the queues (instances left out) in the server's order; names is
// emptied first. The whole listing, connecting included, gives up once
// timeoutMs have passed (or one second, the least the library waits for an
// early answer to a request).
int ListPrinters(std::vector<std::string>& names, int timeoutMs);

// The queue's page on the CUPS web interface of the server in use, e.g.
// http://localhost:631/printers/Label_1; empty for an empty name.
std::string PrinterWebPage(const std::string& name);

}  // namespace platform
