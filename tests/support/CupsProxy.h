// A print server in front of the tests' CUPS server, on loopback, the way a
// server elsewhere is reached over a network that fails: it passes the
// requests and answers through, and on demand loses the connection as a
// document ends or a job's answer comes, resets it inside a document, holds
// the server's answers once a document or a job's request has passed, passes
// the client's bytes slowly, pauses inside each answer, or answers the
// requests of one operation itself (busy, "100 Continue" without end, or OK
// before the request has come whole).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class CupsProxy {
public:
    enum class Fault {
        kNone,
        // The connection is closed just before the end of a document
        // (Send-Document's last chunk) reaches the server.
        kDropAtDocumentEnd,
        // Once a document has passed whole, the server's answers on that
        // connection are kept from the client.
        kHoldAnswersAfterDocument,
        // The connection is closed just before the end of a Create-Job
        // request reaches the server: the client sent it whole, and no
        // answer comes.
        kDropAtCreateJobEnd,
        // A Create-Job passes whole and the server makes the job; its answer
        // is lost with the connection.
        kDropCreateJobAnswer,
        // Once a Create-Job has passed whole, the server's answers on that
        // connection are kept from the client.
        kHoldAnswersAfterCreateJob,
        // A Create-Job passes whole and the server makes the job; its answer
        // comes to the client as "204 No Content", which answers nothing.
        kNoContentForCreateJob,
        // A Create-Job passes whole and the server makes the job; its answer
        // comes to the client as "successful-ok" naming no job.
        kNoJobForCreateJob,
        // The connection is reset once SetResetAfter's bytes of a
        // Send-Document request (its body, document included) have passed.
        kResetInDocument,
    };

    // How the proxy answers the requests of one IPP operation.
    enum class Answer {
        kPass,
        // The server's answer, "server-error-busy", without the server.
        kBusy,
        // "100 Continue" every 200 ms, and nothing more, without the server.
        kContinueFlood,
        // "successful-ok" as soon as the request's operation is known,
        // before the rest of the request (a document), which is not passed.
        kOkEarly,
    };

    // serverSocket: the CUPS server's socket (CupsServer::Socket()).
    explicit CupsProxy(std::string serverSocket);
    ~CupsProxy();
    CupsProxy(const CupsProxy&) = delete;
    CupsProxy& operator=(const CupsProxy&) = delete;

    bool Ok() const { return m_nListen >= 0; }
    // "127.0.0.1:PORT", for cupsSetServer.
    const std::string& Host() const { return m_strHost; }

    void SetFault(Fault fault) { m_fault = fault; }
    void SetResetAfter(std::size_t bytes) { m_nResetAfter = bytes; }
    // How requests of the operation (an IPP operation-id) are answered from
    // the next one on; kPass for all unless set.
    void SetAnswer(uint16_t operation, Answer answer);
    // Passes at most bytes of the client's every stepMs; 0 passes at once.
    void SetPace(std::size_t bytes, int stepMs);
    // Pauses pauseMs after each HTTP header of the server's, before what
    // follows it (an answer's body), as a busy server writes them apart; 0
    // passes at once.
    void SetAnswerPause(int pauseMs) { m_nAnswerPauseMs = pauseMs; }
    // Documents whose end came (passed, or dropped), on every connection.
    int Documents() const { return m_nDocuments; }
    // Create-Job requests passed whole, on every connection.
    int CreateJobs() const { return m_nCreateJobs; }

private:
    void Accept();
    void Serve(int client);
    Answer AnswerTo(uint16_t operation);

    std::string m_strServer;
    std::string m_strHost;
    int m_nListen = -1;
    std::atomic<Fault> m_fault{Fault::kNone};
    std::atomic<std::size_t> m_nPaceBytes{0};
    std::atomic<int> m_nPaceMs{0};
    std::atomic<int> m_nAnswerPauseMs{0};
    std::atomic<int> m_nDocuments{0};
    std::atomic<int> m_nCreateJobs{0};
    std::atomic<std::size_t> m_nResetAfter{0};
    std::mutex m_answersLock;
    std::map<uint16_t, Answer> m_answers;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

}  // namespace testsupport
