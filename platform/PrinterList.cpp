#include "platform/PrinterList.h"

#include "platform/PercentEncode.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>

namespace platform {

namespace {

// How often a wait on the server looks at the listing's deadline.
constexpr int kWaitCheckMs = 100;

}  // namespace

int ListPrinters(std::vector<std::string>& names, int timeoutMs) {
    names.clear();
    using Clock = std::chrono::steady_clock;
    struct Wait {
        Clock::time_point deadline;
        bool timedOut = false;
    } wait{Clock::now() + std::chrono::milliseconds(timeoutMs)};
    // A connection of our own, so that its waits are bounded: the default
    // one waits on a server that does not answer for minutes.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr);
    if (!http) return kPrinterListFailed;
    // Each wait is cut short and checked against the one deadline of the
    // whole listing, so that no step starts a full wait of its own.
    httpSetTimeout(
        http, std::min(timeoutMs, kWaitCheckMs) / 1000.0,
        [](http_t*, void* data) {
            auto* w = static_cast<Wait*>(data);
            if (Clock::now() < w->deadline) return 1;  // wait on
            w->timedOut = true;
            return 0;  // give up
        },
        &wait);
    // One question only: the printers' names. (The library's own listing
    // asks for the default printer first, each question with a wait of its own.)
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(http, request, "/");
    const ipp_status_t status = cupsLastError();
    httpClose(http);
    if (wait.timedOut) {
        ippDelete(response);
        return kPrinterListTimedOut;
    }
    // No queues is an empty list; an unreachable server is a failure.
    const bool answered = response && (status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_NOT_FOUND);
    if (answered) {
        for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
            if (const char* name = ippGetString(a, 0, nullptr)) names.emplace_back(name);
        }
    }
    ippDelete(response);
    return answered ? kPrinterListOk : kPrinterListFailed;
}

std::string PrinterWebPage(const std::string& name) {
    if (name.empty()) return {};
    // A domain socket or an empty setting means the local server.
    std::string host = cupsServer() ? cupsServer() : "";
    if (host.empty() || host[0] == '/') host = "localhost";
    return "http://" + host + ":" + std::to_string(ippPort()) + "/printers/" + PercentEncode(name);
}

}  // namespace platform
