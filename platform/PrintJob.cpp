#include "platform/PrintJob.h"

#include "platform/ServerConnection.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string_view>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often a request that the server refused for now (a queue at its job
// limit, a busy server) is sent again.
constexpr auto kAskAgainInterval = std::chrono::milliseconds(100);
// A document goes to the server in pieces, each a call of its own: a slow
// server that takes piece after piece makes progress.
constexpr size_t kWritePieceBytes = 64 * 1024;
// The longest job name the server takes (IPP's name).
constexpr size_t kMaxJobNameBytes = 255;

bool Busy(ipp_status_t status)
{
    return status == IPP_STATUS_ERROR_BUSY;
}

// Refusals of a new job that last while the queue or the server holds as
// many jobs as it takes ("Too many active jobs.", "Quota limit reached."),
// or while the server is busy.
bool RefusedForRoom(ipp_status_t status)
{
    return status == IPP_STATUS_ERROR_NOT_POSSIBLE || status == IPP_STATUS_ERROR_TOO_MANY_JOBS || Busy(status);
}

bool Taken(ipp_status_t status)
{
    return status <= IPP_STATUS_OK_CONFLICTING;
}

// An answer and its status, freed with it.
struct Answer {
    Answer() = default;
    ~Answer() { ippDelete(m_pResponse); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    void Take(ipp_t* response)
    {
        ippDelete(m_pResponse);
        m_pResponse = response;
        m_status = response ? ippGetStatusCode(response) : IPP_STATUS_ERROR_INTERNAL;
    }
    ipp_t* m_pResponse = nullptr;
    ipp_status_t m_status = IPP_STATUS_ERROR_INTERNAL;
};

// A refusal in HTTP is an answer too; a lost connection is none.
Reply Refusal(http_status_t status)
{
    if (status < HTTP_STATUS_BAD_REQUEST)
        return Reply::kNone;
    ServerConnection::SetLastReason(httpStatus(status));
    return Reply::kRefused;
}

// The answer read after a request and its data (or early, in their middle),
// as a call's reply: an IPP answer, or a refusal in HTTP.
Reply ReadAnswer(http_t* http, const std::string& resource, Answer& answer)
{
    answer.Take(cupsGetResponse(http, resource.c_str()));
    if (answer.m_pResponse) {
        if (Taken(answer.m_status))
            return Reply::kTaken;
        ServerConnection::SetLastReason(answer.m_pResponse);
        return Reply::kRefused;
    }
    return Refusal(httpGetStatus(http));
}

// The request sent once and its answer: the library's own call sends a
// request again, on a new connection, whenever its answer cannot be read
// and is no refusal (such as "204 No Content"), though the server may have
// carried it out; a job would be made at each try. Only a refusal for want
// of credentials or of encryption, which the library then supplies, is sent
// again: the server did nothing with it.
ipp_t* RequestOnce(http_t* http, ipp_t* request, const char* resource)
{
    ipp_t* response = nullptr;
    for (;;) {
        http_status_t status = cupsSendRequest(http, request, resource, ippLength(request));
        if (status == HTTP_STATUS_CONTINUE || status == HTTP_STATUS_OK) {
            response = cupsGetResponse(http, resource);
            status = httpGetStatus(http);
        }
        const bool credentials = status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_UPGRADE_REQUIRED;
        if (status == HTTP_STATUS_ERROR || (status >= HTTP_STATUS_BAD_REQUEST && !credentials))
            break;
        if (httpGetState(http) != HTTP_STATE_WAITING)
            httpFlush(http);
        if (response || !credentials)
            break;
    }
    ippDelete(request);
    return response;
}

// One IPP request on the connection, built anew for each try: kJobOk with
// the answer when the server took it, failure with the answer when it
// refused, or why there is none. A refusal that again() says lasts for now
// is asked again as long as the wait, in wall time from the first try,
// allows; stayed tells whether it outlasted the wait.
int Ask(ServerConnection& connection, const std::string& resource, int failure,
        const std::function<ipp_t*()>& build, Answer& answer, bool (*again)(ipp_status_t) = Busy,
        bool* stayed = nullptr)
{
    const Clock::time_point start = Clock::now();
    const int waitMs = connection.WaitLeftMs();
    for (;;) {
        const int result = connection.Run(failure, [&] {
            answer.Take(RequestOnce(connection.Http(), build(), resource.c_str()));
            if (answer.m_pResponse) {
                if (Taken(answer.m_status))
                    return Reply::kTaken;
                ServerConnection::SetLastReason(answer.m_pResponse);
                return Reply::kRefused;
            }
            return Refusal(httpGetStatus(connection.Http()));
        });
        if (result != failure || !answer.m_pResponse || !again(answer.m_status))
            return result;
        const auto waited = Clock::now() - start;
        if (waited >= std::chrono::milliseconds(waitMs)) {
            if (stayed)
                *stayed = true;
            return result;
        }
        std::this_thread::sleep_for(
            std::min<Clock::duration>(kAskAgainInterval, std::chrono::milliseconds(waitMs) - waited));
    }
}

ipp_t* NewRequest(ipp_op_t operation, const std::string& uri)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// What no other job has: this process, as told apart from others that ran
// before it, and the job's number in it.
std::string NextJobTag()
{
    static const unsigned process = std::random_device{}() ^ static_cast<unsigned>(::getpid());
    static std::atomic<unsigned> jobs{0};
    char tag[32];
    std::snprintf(tag, sizeof tag, "#%08x-%u", process, ++jobs);
    return tag;
}

// title, cut at a character's end so that the tag fits the name.
std::string JobName(const std::string& title)
{
    const std::string tag = NextJobTag();
    std::string name = title;
    const size_t room = kMaxJobNameBytes - tag.size() - 1;
    if (name.size() > room) {
        size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name + " " + tag;
}

int Dimension(ipp_t* collection, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(collection, name, IPP_TAG_INTEGER);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

// The queue's default page from its attributes: its default media (size and
// margins) and resolution; unknown when it names either not.
PrinterPage ReadDefaultPage(ipp_t* attributes)
{
    PrinterPage page;
    ipp_attribute_t* resolution = ippFindAttribute(attributes, "printer-resolution-default", IPP_TAG_RESOLUTION);
    if (!resolution)
        return page;
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    int x = ippGetResolution(resolution, 0, &y, &units);
    if (units == IPP_RES_PER_CM) {
        x = x * 254 / 100;
        y = y * 254 / 100;
    }
    if (ipp_attribute_t* media = ippFindAttribute(attributes, "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* col = ippGetCollection(media, 0);
        ipp_attribute_t* size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
        if (size) {
            page.width = Dimension(ippGetCollection(size, 0), "x-dimension");
            page.length = Dimension(ippGetCollection(size, 0), "y-dimension");
        }
        page.left = Dimension(col, "media-left-margin");
        page.top = Dimension(col, "media-top-margin");
        page.right = Dimension(col, "media-right-margin");
        page.bottom = Dimension(col, "media-bottom-margin");
    } else if (ipp_attribute_t* named = ippFindAttribute(attributes, "media-default", IPP_TAG_ZERO)) {
        const char* name = ippGetString(named, 0, nullptr);
        if (pwg_media_t* known = name ? pwgMediaForPWG(name) : nullptr) {
            page.width = known->width;
            page.length = known->length;
        }
    }
    if (x <= 0 || y <= 0 || page.width <= 0 || page.length <= 0)
        return PrinterPage();
    page.known = true;
    page.resolutionX = x;
    page.resolutionY = y;
    return page;
}

}  // namespace

std::string PrintServerAddress()
{
    const char* server = cupsServer();
    if (!server || server[0] == '\0')
        return "";
    if (server[0] == '/')
        return server;
    return std::string(server) + ":" + std::to_string(ippPort());
}

PrintQueue::~PrintQueue() = default;

int PrintQueue::Open(const std::string& name, ServerWait& wait)
{
    if (m_bOpen || name.empty())
        return m_bOpen ? kJobOutOfOrder : kJobNoPrinter;
    // The server finds the queue by the URI's path; its host is the one
    // connected to.
    const char* server = cupsServer();
    const char* host = server && server[0] != '\0' && server[0] != '/' ? server : "localhost";
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, host, ippPort(), "/printers/%s",
                         name.c_str()) < HTTP_URI_STATUS_OK)
        return kJobNoPrinter;
    char scheme[32], user[256], hostname[256], resource[HTTP_MAX_URI];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, hostname,
                        sizeof hostname, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return kJobNoPrinter;
    int result = kJobOk;
    ServerConnection connection(wait, result);
    if (!connection.Http())
        return result;
    Answer answer;
    result = Ask(connection, resource, kJobNoPrinter,
                 [&] {
                     ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
                     static const char* const wanted[] = {"media-col-default", "media-default",
                                                          "printer-resolution-default"};
                     ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                                   static_cast<int>(std::size(wanted)), nullptr, wanted);
                     return request;
                 },
                 answer);
    if (result != kJobOk)
        return result;
    m_strUri = uri;
    m_strResource = resource;
    m_page = ReadDefaultPage(answer.m_pResponse);
    m_bOpen = true;
    return kJobOk;
}

PrintJob::PrintJob(const PrintQueue& queue, ServerWait& wait) : m_queue(queue), m_wait(wait) {}

PrintJob::~PrintJob()
{
    Cancel();
}

int PrintJob::Create(const std::string& title, const JobOptions& options)
{
    if (!m_queue.IsOpen() || m_pConnection)
        return kJobOutOfOrder;
    m_strName = JobName(title);
    int result = kJobOk;
    m_pConnection = std::make_unique<ServerConnection>(m_wait, result);
    if (!m_pConnection->Http())
        return result;
    int count = 0;
    cups_option_t* list = nullptr;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    // A queue at its limit takes a job again once one of its own completes.
    Answer answer;
    bool full = false;
    result = Ask(*m_pConnection, m_queue.m_strResource, kJobCreateFailed,
                 [&] {
                     ipp_t* request = NewRequest(IPP_OP_CREATE_JOB, m_queue.m_strUri);
                     ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, m_strName.c_str());
                     cupsEncodeOptions2(request, count, list, IPP_TAG_OPERATION);
                     cupsEncodeOptions2(request, count, list, IPP_TAG_JOB);
                     return request;
                 },
                 answer, RefusedForRoom, &full);
    cupsFreeOptions(count, list);
    if (full)
        return kJobQueueFull;
    if (result == kJobCreateFailed && answer.m_status == IPP_STATUS_ERROR_NOT_FOUND)
        return kJobNoPrinter;
    ipp_attribute_t* id = result == kJobOk ? ippFindAttribute(answer.m_pResponse, "job-id", IPP_TAG_INTEGER) : nullptr;
    if (result == kJobOk && (!id || ippGetInteger(id, 0) <= 0)) {
        ServerConnection::SetLastReason(kReasonNoJob);
        result = kJobCreateFailed;
    } else if (result == kJobOk) {
        m_nJobId = ippGetInteger(id, 0);
    }
    // Unless the server refused it, the request may have reached the server
    // whole and the job be made: no answer came, or one that could not be
    // read or named no job.
    const bool refused = answer.m_pResponse ? !Taken(answer.m_status)
                                            : httpGetStatus(m_pConnection->Http()) >= HTTP_STATUS_BAD_REQUEST;
    m_bUnanswered = m_nJobId <= 0 && !refused;
    return result;
}

int PrintJob::StartDocument(const std::string& name, const char* format)
{
    if (m_nJobId <= 0 || m_bDocument)
        return kJobOutOfOrder;
    http_t* http = m_pConnection->Http();
    const int result = m_pConnection->Run(kJobDocumentFailed, [&] {
        ipp_t* request = NewRequest(IPP_OP_SEND_DOCUMENT, m_queue.m_strUri);
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", m_nJobId);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, name.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
        ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
        const http_status_t status = cupsSendRequest(http, request, m_queue.m_strResource.c_str(),
                                                     CUPS_LENGTH_VARIABLE);
        ippDelete(request);
        if (status == HTTP_STATUS_CONTINUE)
            return Reply::kTaken;
        // The server answered before the document: not to take it.
        if (status == HTTP_STATUS_OK) {
            Answer answer;
            ReadAnswer(http, m_queue.m_strResource, answer);
            if (!answer.m_pResponse)
                return Reply::kNone;
            if (Taken(answer.m_status))
                ServerConnection::SetLastReason(kReasonAnsweredEarly);
            return Reply::kRefused;
        }
        return Refusal(status);
    });
    m_bDocument = result == kJobOk;
    return result;
}

int PrintJob::Write(const void* bytes, size_t count)
{
    if (!m_bDocument || m_bFinished)
        return kJobOutOfOrder;
    http_t* http = m_pConnection->Http();
    const char* piece = static_cast<const char*>(bytes);
    for (size_t left = count; left > 0;) {
        const size_t size = std::min(left, kWritePieceBytes);
        const int result = m_pConnection->Run(kJobWriteFailed, [&] {
            const http_status_t status = cupsWriteRequestData(http, piece, size);
            if (status == HTTP_STATUS_CONTINUE)
                return Reply::kTaken;
            // An answer in the middle of the document: it will not be taken.
            if (status == HTTP_STATUS_OK) {
                Answer answer;
                if (ReadAnswer(http, m_queue.m_strResource, answer) == Reply::kNone)
                    return Reply::kNone;
                if (Taken(answer.m_status))
                    ServerConnection::SetLastReason(kReasonAnsweredEarly);
                return Reply::kRefused;
            }
            return Refusal(status);
        });
        if (result != kJobOk)
            return result;
        piece += size;
        left -= size;
    }
    return kJobOk;
}

int PrintJob::Finish()
{
    if (!m_bDocument || m_bFinished)
        return kJobOutOfOrder;
    Answer answer;
    const int result = m_pConnection->Run(
        kJobFinishFailed, [&] { return ReadAnswer(m_pConnection->Http(), m_queue.m_strResource, answer); });
    m_bFinished = result == kJobOk;
    // An answer that could not be read says nothing of the document.
    if (result == kJobFinishFailed && !answer.m_pResponse && httpGetStatus(m_pConnection->Http()) < HTTP_STATUS_BAD_REQUEST)
        return kJobUnconfirmed;
    return result;
}

int PrintJob::Cancel()
{
    const bool known = m_nJobId > 0 && !m_bFinished;
    const bool unanswered = m_bUnanswered && m_nJobId <= 0;
    m_bUnanswered = false;
    if (!known && !unanswered)
        return 0;
    m_bFinished = true;
    // On a connection of its own, so that a document half sent on the job's
    // connection is cancelled before that one closes; never aborted, so
    // that a stop leaves no job behind.
    ServerWait wait{kCancelWaitMs};
    int result = kJobOk;
    ServerConnection connection(wait, result);
    if (!connection.Http())
        return unanswered ? result : 0;
    if (unanswered)
        return CancelUnanswered(connection);
    Answer answer;
    Ask(connection, m_queue.m_strResource, kJobNoPrinter,
        [&] {
            ipp_t* request = NewRequest(IPP_OP_CANCEL_JOB, m_queue.m_strUri);
            ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", m_nJobId);
            return request;
        },
        answer);
    return 0;
}

int PrintJob::CancelUnanswered(ServerConnection& connection)
{
    Answer jobs;
    int result = Ask(connection, m_queue.m_strResource, kJobNoPrinter,
                     [&] {
                         ipp_t* request = NewRequest(IPP_OP_GET_JOBS, m_queue.m_strUri);
                         ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
                         ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                                      "not-completed");
                         static const char* const wanted[] = {"job-id", "job-name"};
                         ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                                       static_cast<int>(std::size(wanted)), nullptr, wanted);
                         return request;
                     },
                     jobs);
    if (result != kJobOk)
        return result;
    // The jobs' attributes come in groups, one job a group, apart.
    int found = 0;
    int id = 0;
    bool named = false;
    const auto groupEnds = [&] {
        if (id > 0 && named)
            found = id;
        id = 0;
        named = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(jobs.m_pResponse); a; a = ippNextAttribute(jobs.m_pResponse)) {
        const char* name = ippGetName(a);
        if (!name) {
            groupEnds();
        } else if (ippGetGroupTag(a) != IPP_TAG_JOB) {
            continue;
        } else if (std::string_view(name) == "job-id" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            id = ippGetInteger(a, 0);
        } else if (std::string_view(name) == "job-name") {
            const char* jobName = ippGetString(a, 0, nullptr);
            named = jobName && m_strName == jobName;
        }
    }
    groupEnds();
    if (found <= 0)
        return 0;
    Answer answer;
    result = Ask(connection, m_queue.m_strResource, kJobNoPrinter,
                 [&] {
                     ipp_t* request = NewRequest(IPP_OP_CANCEL_JOB, m_queue.m_strUri);
                     ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", found);
                     return request;
                 },
                 answer);
    return result == kJobOk ? found : result;
}

std::string PrintJob::LastError()
{
    return ServerConnection::LastReason();
}

}  // namespace platform
