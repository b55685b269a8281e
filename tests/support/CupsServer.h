// A private CUPS server for printing tests: cupsd on a socket in a temporary
// directory, with raw queues whose device is socket://127.0.0.1:PORT served
// here, so a test gets the exact bytes each job sends to its printer.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class CupsServer {
public:
    struct Queue {
        std::string name;
        bool accepting = true;
    };

    // Starts the server and points this process's CUPS clients at it
    // (CUPS_SERVER). Ok() tells whether it came up. maxJobs above 0 is the
    // server's limit of jobs not yet done (its own default is 500).
    explicit CupsServer(const std::vector<Queue>& queues, int maxJobs = 0);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    bool Ok() const { return m_nPid > 0 && m_bReady; }
    // The server's error log, for failure messages.
    std::string Log() const;

    // The server's socket, for CUPS_SERVER in other processes.
    const std::string& Socket() const { return m_strSocket; }
    // The folder that holds everything the server writes.
    const std::string& Folder() const { return m_strDir; }

    // The bytes of the next job the queue's printer receives; empty when none
    // arrives within timeoutMs.
    std::string ReceiveJob(const std::string& queue, int timeoutMs = 30000);
    // The same for whichever queue's printer is reached first; queue names it.
    std::string ReceiveAnyJob(int timeoutMs, std::string& queue);
    // Whether any connection reaches the queue's printer within timeoutMs.
    bool AnyJob(const std::string& queue, int timeoutMs);

    // The queue's jobs not yet done, asked of the server directly; -1 when it
    // could not be asked.
    int ActiveJobs(const std::string& queue) const;

    // Deletes the queue, as an administrator would; whether the server did.
    bool DeleteQueue(const std::string& queue);

private:
    int ListenerOf(const std::string& queue) const;

    std::string m_strDir;
    std::string m_strSocket;
    std::vector<std::string> m_names;
    std::vector<int> m_listeners;
    int m_nPid = -1;
    bool m_bReady = false;
};

}  // namespace testsupport
