#include "platform/PrinterList.h"

#include "platform/PercentEncode.h"
#include "platform/PrintJob.h"
#include "platform/ServerConnection.h"

#include <cups/cups.h>

namespace platform {

int ListPrinters(std::vector<std::string>& names, int timeoutMs) {
    names.clear();
    // One wait for the whole listing, so that no step starts a full wait of
    // its own.
    ServerWait wait{timeoutMs};
    int result = kJobOk;
    ServerConnection connection(wait, result);
    if (!connection.Http()) return kPrinterListFailed;
    ipp_t* response = nullptr;
    result = connection.Run(kPrinterListFailed, [&] {
        // One question only: the printers' names. (The library's own listing
        // asks for the default printer first, each question with a wait of its own.)
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        response = cupsDoRequest(connection.Http(), request, "/");
        if (!response)
            return Reply::kNone;
        const ipp_status_t status = ippGetStatusCode(response);
        // No queues is an empty list.
        return status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND ? Reply::kTaken
                                                                                              : Reply::kRefused;
    });
    if (result == kJobOk) {
        for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
            if (const char* name = ippGetString(a, 0, nullptr)) names.emplace_back(name);
        }
    }
    ippDelete(response);
    if (result == kJobNoAnswer) return kPrinterListTimedOut;
    return result == kJobOk ? kPrinterListOk : kPrinterListFailed;
}

std::string PrinterWebPage(const std::string& name) {
    if (name.empty()) return {};
    // A domain socket or an empty setting means the local server.
    std::string host = cupsServer() ? cupsServer() : "";
    if (host.empty() || host[0] == '/') host = "localhost";
    return "http://" + host + ":" + std::to_string(ippPort()) + "/printers/" + PercentEncode(name);
}

}  // namespace platform
