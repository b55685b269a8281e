// Print jobs on the system's print queues (CUPS): a queue is looked up once,
// then each job on it is one document, in a clear order: Create the job,
// StartDocument, Write the bytes, Finish. A job created and not finished is
// cancelled when the object goes. Each call returns a plain result code.
//
// Every wait on the print server is bounded by a ServerWait, on a connection
// of our own (ServerConnection.h), so that a server that takes connections
// and never answers, or answers without end, cannot hold the caller for
// minutes. The requests are our own, each sent once: the library's own
// calls ask again while a server says it is busy, sleeping in between.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum PrintJobResult : int {
    kJobOk = 0,
    kJobNoPrinter = -1,        // no such queue
    kJobCreateFailed = -2,     // the queue refused the job
    kJobDocumentFailed = -3,   // the document could not be started
    kJobWriteFailed = -4,
    kJobFinishFailed = -5,     // the queue did not take the document
    kJobOutOfOrder = -6,       // a call out of the order above
    kJobNoAnswer = -7,         // the print server did not answer within the wait left
    kJobUnconfirmed = -8,      // no answer came that the server took the document
    kJobQueueFull = -9,        // the queue stayed at its job limit for the whole wait
    kJobNoServer = -10,        // the print server cannot be reached
    kJobConnectionLost = -11,  // the connection broke before the server's answer
    kJobAborted = -12,         // the caller's abort was set: nothing more was asked
};

// Where the print server in use is reached: its socket, or host and port.
std::string PrintServerAddress();

// Document formats.
inline constexpr char kFormatRaw[] = "application/vnd.cups-raw";
inline constexpr char kFormatPdf[] = "application/pdf";

// The time that a caller's calls may spend waiting on the print server, in
// all (connecting, sending, each answer). Each call takes what it waited; a
// call that finds none left, or runs out of it, gives up with kJobNoAnswer.
// With m_bSilence the time bounds silence instead: a call gives up once the
// server has taken or drained nothing for m_nLeftMs, however long the call
// takes in all, and nothing is taken from the time. Bytes the server sends
// that answer nothing ("100 Continue") are no answer. Whatever the server
// does, a call ends at its deadline, in wall time.
struct ServerWait {
    int m_nLeftMs = 0;
    bool m_bSilence = false;
    // Once set, a call in progress gives up at once and none starts
    // (kJobAborted).
    const std::atomic<bool>* m_pAbort = nullptr;
};

// The queue's default page: resolution in dots per inch and the media size
// and margins in 0.01 mm. known is false when the queue does not say (a raw
// queue has no driver to ask).
struct PrinterPage {
    bool known = false;
    int resolutionX = 0;
    int resolutionY = 0;
    int width = 0;
    int length = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

using JobOptions = std::vector<std::pair<std::string, std::string>>;

class ServerConnection;

// A queue of the print server in use, looked up once: where its jobs go and
// what it prints on by default.
class PrintQueue {
public:
    PrintQueue() = default;
    ~PrintQueue();
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    // The queue by name (UTF-8, case as the server compares it). A server
    // that says it is busy is asked again while the wait lasts.
    int Open(const std::string& name, ServerWait& wait);
    bool IsOpen() const { return m_bOpen; }
    // What the queue prints on by default; Open first.
    const PrinterPage& DefaultPage() const { return m_page; }

private:
    friend class PrintJob;
    bool m_bOpen = false;
    std::string m_strUri;       // the queue's printer-uri
    std::string m_strResource;  // the queue's path on the server
    PrinterPage m_page;
};

class PrintJob {
public:
    // A job on an open queue; its calls wait on the server out of wait. Both
    // must outlive the job.
    PrintJob(const PrintQueue& queue, ServerWait& wait);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // The job's name is title followed by what no other job has (" #" and a
    // tag of this process and job), so that it can be found again. Cut to
    // what the name takes, at a character's end.
    // kJobNoPrinter when the queue is gone since it was looked up. A queue
    // at its job limit, or a server that says it is busy, is asked again as
    // its jobs complete, for as long as the wait; kJobQueueFull when it
    // stays full.
    int Create(const std::string& title, const JobOptions& options = {});
    int StartDocument(const std::string& name, const char* format);
    int Write(const void* bytes, size_t count);
    // kJobOk only when the server answered that it took the document.
    int Finish();
    // Cancels a created job that is not finished, or whose document the
    // server did not take, within kCancelWaitMs whatever the server does,
    // and never aborted. A job whose creation went unanswered (or whose
    // answer could not be used) may have been made: it is looked for among
    // this user's unfinished jobs on the queue by its name, and cancelled.
    // The id of a job so found and cancelled; 0 when there was none to look
    // for or none was found; a negative result when the look-up failed.
    int Cancel();
    // The job's name, once Create was called.
    const std::string& Name() const { return m_strName; }
    // Whether Create may have made a job whose id it does not know (no
    // answer came, or one that could not be read or named no job): Cancel
    // looks for it.
    bool MayHaveLeftJob() const { return m_bUnanswered; }

    // The print server's reason for the last call on this thread that it
    // refused (its own words); never a status left from an earlier call.
    static std::string LastError();

private:
    int CancelUnanswered(ServerConnection& connection);

    const PrintQueue& m_queue;
    ServerWait& m_wait;
    std::unique_ptr<ServerConnection> m_pConnection;
    std::string m_strName;
    int m_nJobId = 0;
    bool m_bUnanswered = false;  // Create may have made a job we do not know
    bool m_bDocument = false;
    bool m_bFinished = false;
};

// What cancelling a job may wait on the server in all, even when the page's
// wait is spent, so that a job the server took is not left behind for want
// of a moment and a silent server is not waited for again in full.
inline constexpr int kCancelWaitMs = 2000;

}  // namespace platform
