/*
 * Runs a loopback TCP proxy in front of a CUPS server's Unix socket, giving each accepted client
 * connection its own thread that relays bytes both ways through one poll loop in Serve. A
 * RequestReader follows the client's bytes one at a time and reports events: the operation became
 * known, a document's last chunk began, a Create-Job's last byte came, or a request ended. Serve
 * combines those events with the shared fault, answer table and pace settings to pass, hold,
 * rewrite or drop traffic. The settings are atomics or guarded by a mutex, so they may change
 * while connections run. The destructor sets m_bStop, joins the acceptor so no thread is added,
 * then joins every connection thread.
 */
#include "support/CupsProxy.h"

#include "service/Socket.h"
#include "support/Loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// What the proxy keeps of its own: the client's bytes wait in the client's
// socket while the pace holds them back.
constexpr int kReceiveBuffer = 16 * 1024;
// IPP operation-ids, compared against bytes two and three of a request's body by
// RequestReader::Operation.
constexpr uint16_t kCreateJob = 0x0005;
constexpr uint16_t kSendDocument = 0x0006;
// Sent again and again while flooding; the send length drops the array's terminating zero.
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
// Spacing of the flood's "100 Continue" lines; nextContinue advances by this from its last value.
constexpr auto kFloodStep = std::chrono::milliseconds(200);

// Returns a connected stream socket to the Unix path, or -1 when the socket, the path's length or
// the connect fails.
int ConnectUnix(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // copy writes no terminator; the zeroed addr supplies it, which the length check above leaves
    // room for.
    path.copy(addr.sun_path, path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Follows the client's HTTP requests byte by byte, to find a request's
// operation and where a request or a document (the chunked body of a
// Send-Document request) ends.
class RequestReader {
public:
    // What a byte was: flags, any of them at once.
    enum Event : unsigned {
        kNone = 0,
        kOperationKnown = 1,   // the body's first eight bytes are in
        kDocumentEnding = 2,   // the first byte of a document's last chunk
        kCreateJobEnding = 4,  // the last byte of a Create-Job request
        kRequestEnded = 8,     // the last byte of any request
    };

    // Feeds one byte and returns the OR of its events. Headers collect in m_line until the blank
    // line; StartBody then picks a chunked or fixed body. Example: a Create-Job with
    // Content-Length 8 gives kOperationKnown on the eighth body byte, and on that same byte
    // kCreateJobEnding and kRequestEnded, since m_nLeft is 1. kDocumentEnding only comes from
    // chunked bodies and kCreateJobEnding only from fixed ones. Once kEnded, every byte returns
    // kNone until Next resets.
    unsigned Take(char c)
    {
        // Taken from the state before this byte, so the blank line's final '\n' counts as header
        // and the next byte is the body's first.
        m_bBody = m_state != State::kHeaders;
        switch (m_state) {
        case State::kHeaders:
            m_line += c;
            if (m_line.size() >= 4 && m_line.compare(m_line.size() - 4, 4, "\r\n\r\n") == 0)
                return StartBody();
            return kNone;
        case State::kChunkSize: {
            // Sizes are written without leading zeros: "0" starts the last chunk.
            const bool ending = m_line.empty() && c == '0' && Document();
            m_line += c;
            if (c == '\n') {
                // strtoull reads hex and stops at '\r' or ';', so "1a\r\n" gives 26 and any chunk
                // extension is ignored; a size of 0 goes to the trailer.
                m_nLeft = std::strtoull(m_line.c_str(), nullptr, 16);
                m_line.clear();
                m_state = m_nLeft == 0 ? State::kTrailer : State::kChunkData;
            }
            return ending ? kDocumentEnding : kNone;
        }
        case State::kChunkData: {
            // Chunk data feeds the eight-byte IPP head, so the operation can become known in the
            // middle of a chunk.
            const unsigned known = Body(c);
            if (--m_nLeft == 0)
                m_state = State::kChunkEnd;
            return known;
        }
        // Skips the CRLF that follows each chunk's data.
        case State::kChunkEnd:
            if (c == '\n')
                m_state = State::kChunkSize;
            return kNone;
        case State::kTrailer:
            m_line += c;
            if (c != '\n')
                return kNone;
            // Any non-empty trailer line is dropped; only the empty line ends the request.
            if (m_line != "\r\n") {
                m_line.clear();
                return kNone;
            }
            m_state = State::kEnded;
            return kRequestEnded;
        case State::kFixedBody: {
            unsigned events = Body(c);
            // m_nLeft is 1 on the fixed body's last byte, checked before the decrement below.
            if (m_nLeft == 1 && Operation() == kCreateJob)
                events |= kCreateJobEnding;
            if (--m_nLeft == 0) {
                m_state = State::kEnded;
                events |= kRequestEnded;
            }
            return events;
        }
        case State::kEnded:
            break;
        }
        return kNone;
    }

    // Whether the byte last taken belonged to a body.
    bool InBody() const { return m_bBody; }
    // The request's IPP operation; 0 before the body's first bytes.
    uint16_t Operation() const
    {
        if (m_head.size() < 4)
            return 0;
        // Big-endian bytes two and three of the body: 0x00 0x06 gives 6, Send-Document.
        return static_cast<uint16_t>((static_cast<uint8_t>(m_head[2]) << 8) | static_cast<uint8_t>(m_head[3]));
    }
    bool OperationKnown() const { return m_head.size() >= 8; }
    // The IPP version and request-id, as an answer repeats them.
    std::string Version() const { return m_head.substr(0, 2); }
    // Four zero bytes are the request-id until the head holds all eight bytes.
    std::string RequestId() const { return m_head.size() < 8 ? std::string(4, '\0') : m_head.substr(4, 4); }
    bool Document() const { return Operation() == kSendDocument; }

    // Ready for the next request, once one has ended.
    void Next()
    {
        // Resets only after an ended request, so calling it before every byte leaves a request in
        // progress alone and starts the next one on a kept-alive connection.
        if (m_state == State::kEnded)
            Reset();
    }

private:
    enum class State { kHeaders, kChunkSize, kChunkData, kChunkEnd, kTrailer, kFixedBody, kEnded };

    // Lowercases the whole header block and looks for CRLF, name and colon, so the request line
    // never matches and name must be lowercase. The value runs to the next CRLF with leading
    // spaces kept: "\r\nContent-Length: 42\r\n" gives " 42".
    static bool HasHeader(const std::string& headers, std::string_view name, std::string& value)
    {
        std::string lower(headers);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t at = lower.find("\r\n" + std::string(name) + ":");
        if (at == std::string::npos)
            return false;
        // Skips the CRLF, the name and the colon.
        const std::size_t begin = at + 3 + name.size();
        value = lower.substr(begin, lower.find("\r\n", begin) - begin);
        return true;
    }

    // chunked wins over Content-Length. With no body, or a length of 0 or one that does not parse,
    // the request ends on the headers' last byte.
    unsigned StartBody()
    {
        std::string value;
        if (HasHeader(m_line, "transfer-encoding", value) && value.find("chunked") != std::string::npos) {
            m_state = State::kChunkSize;
        } else if (HasHeader(m_line, "content-length", value) && (m_nLeft = std::strtoull(value.c_str(), nullptr, 10)) > 0) {
            m_state = State::kFixedBody;
        } else {
            m_state = State::kEnded;
            return kRequestEnded;
        }
        m_line.clear();
        return kNone;
    }

    unsigned Body(char c)
    {
        // Keeps only the IPP head: version (2 bytes), operation (2) and request-id (4).
        // kOperationKnown fires on exactly the eighth byte.
        if (m_head.size() >= 8)
            return kNone;
        m_head += c;
        return m_head.size() == 8 ? kOperationKnown : kNone;
    }

    void Reset()
    {
        m_state = State::kHeaders;
        m_line.clear();
        m_head.clear();
        m_nLeft = 0;
    }

    State m_state = State::kHeaders;
    bool m_bBody = false;
    // Header text, then the current chunk-size or trailer line.
    std::string m_line;
    std::string m_head;  // the first bytes of the body
    // Bytes left in the current chunk or fixed body.
    unsigned long long m_nLeft = 0;
};

// An answer of the server's to the request: the status, and the message
// when one is given.
std::string IppAnswer(const RequestReader& request, uint16_t status, const std::string& message)
{
    // Encodes one attribute: value tag, 2-byte big-endian name length, name, 2-byte value length,
    // value. "attributes-natural-language" = "en" gives the tag, 00 1b (27), the name, 00 02,
    // "en".
    const auto attribute = [](char tag, const std::string& name, const std::string& value) {
        const auto length = [](std::size_t n) { return std::string{char(n >> 8), char(n & 0xFF)}; };
        return std::string(1, tag) + length(name.size()) + name + length(value.size()) + value;
    };
    // The status splits into its two bytes (0x0507 gives 0x05 0x07). "\x01" opens the
    // operation-attributes group, whose first two attributes are charset and natural language.
    std::string ipp = request.Version() + std::string{char(status >> 8), char(status & 0xFF)} +
                      request.RequestId() + "\x01" + attribute(0x47, "attributes-charset", "utf-8") +
                      attribute(0x48, "attributes-natural-language", "en");
    if (!message.empty())
        ipp += attribute(0x41, "status-message", message);
    // Ends the attributes.
    ipp += "\x03";
    // Content-Length counts only the IPP bytes after the header.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(ipp.size()) +
           "\r\n\r\n" + ipp;
}

}  // namespace

CupsProxy::CupsProxy(std::string serverSocket) : m_strServer(std::move(serverSocket))
{
    uint16_t port = 0;
    // On failure Ok() is false, Host() stays empty and no thread starts.
    m_nListen = ListenLoopback(port, 16);
    if (m_nListen < 0)
        return;
    // Accepted sockets take the listener's buffer size.
    const int size = kReceiveBuffer;
    ::setsockopt(m_nListen, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    m_strHost = "127.0.0.1:" + std::to_string(port);
    // Started last, once m_nListen and m_strHost are set.
    m_acceptor = std::thread([this] { Accept(); });
}

CupsProxy::~CupsProxy()
{
    // Order matters: the acceptor is joined before m_connections is walked, so no thread is
    // appended during the joins. Each Serve loop checks m_bStop between polls.
    m_bStop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::thread& connection : m_connections)
        connection.join();
    if (m_nListen >= 0)
        ::close(m_nListen);
}

void CupsProxy::SetPace(std::size_t bytes, int stepMs)
{
    // Two separate stores, each read by Serve once per loop turn, so running connections use the
    // new pace from their next step on.
    m_nPaceMs = stepMs;
    m_nPaceBytes = bytes;
}

void CupsProxy::Accept()
{
    while (!m_bStop) {
        pollfd pfd{m_nListen, POLLIN, 0};
        // The 50 ms timeout lets the loop see m_bStop.
        if (::poll(&pfd, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_lock);
        // The thread owns client; Serve closes it.
        m_connections.emplace_back([this, client] { Serve(client); });
    }
}

void CupsProxy::SetAnswer(uint16_t operation, Answer answer)
{
    std::lock_guard<std::mutex> lock(m_answersLock);
    m_answers[operation] = answer;
}

CupsProxy::Answer CupsProxy::AnswerTo(uint16_t operation)
{
    std::lock_guard<std::mutex> lock(m_answersLock);
    const auto found = m_answers.find(operation);
    // Operations never set answer kPass.
    return found == m_answers.end() ? Answer::kPass : found->second;
}

void CupsProxy::Serve(int client)
{
    // May be -1; a request's first header byte tries again.
    int server = ConnectUnix(m_strServer);
    RequestReader reader;
    // Once set, the server's bytes go into heldAnswer and none reach the client on this
    // connection.
    bool bHold = false;
    bool bDropAnswer = false;  // the server's next bytes end the connection
    // What the client gets in place of the server's answer, which is held.
    std::string replacement;
    std::string heldAnswer;
    bool bReset = false;
    // A request answered here: its bytes are not passed, and the server's
    // connection, which had its headers, is given up for a new one.
    Answer answered = Answer::kPass;
    bool bFlood = false;
    Clock::time_point nextContinue;
    std::string held;  // body bytes of a request whose operation is not yet known
    // Send-Document body bytes past the first eight, summed over every request on this connection,
    // counted only under kResetInDocument.
    std::size_t documentBytes = 0;
    Clock::time_point stepStart = Clock::now();
    std::size_t passedThisStep = 0;
    std::string out;
    // Matches a header end that is split across two receives.
    std::string answerTail;  // the server's last bytes, up to four
    char buffer[65536];
    while (!m_bStop && !bReset) {
        // A loop turn that comes late sends the missed lines on the turns that follow, one each,
        // since nextContinue moves by one step each time.
        if (bFlood && Clock::now() >= nextContinue) {
            if (!SendAll(client, kContinue, sizeof kContinue - 1))
                break;
            nextContinue += kFloodStep;
        }
        // The pace: what the client may still pass in this step.
        const std::size_t paceBytes = m_nPaceBytes.load();
        std::size_t allowed = sizeof buffer;
        if (paceBytes > 0) {
            if (Clock::now() - stepStart >= std::chrono::milliseconds(m_nPaceMs.load())) {
                stepStart = Clock::now();
                passedThisStep = 0;
            }
            // Example: a pace of 1000 bytes per 100 ms with 600 passed allows 400. At 1000 it
            // allows 0 and the client is not read until the step ends. The inner min keeps a
            // lowered pace from underflowing.
            allowed = std::min(allowed, paceBytes - std::min(paceBytes, passedThisStep));
        }
        // With nothing allowed the client is polled for hang-up and error only. A server fd of -1
        // is ignored by poll. The 10 ms timeout keeps the flood, pace and stop checks running.
        pollfd pfds[2] = {{client, static_cast<short>(allowed > 0 ? POLLIN : 0), 0}, {server, POLLIN, 0}};
        if (::poll(pfds, 2, 10) < 0)
            break;
        if (pfds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // A hang-up or error while the allowance is used up gives n = 0 and ends the
            // connection.
            const ssize_t n = allowed > 0 ? ::recv(client, buffer, allowed, 0) : 0;
            if (n <= 0)
                break;
            passedThisStep += static_cast<std::size_t>(n);
            // Bytes for the server from this receive, sent after the byte loop.
            out.clear();
            bool bDrop = false;
            for (ssize_t i = 0; i < n && !bDrop && !bReset; ++i) {
                // Called before each byte, so bytes after an ended request start the next
                // request's headers.
                reader.Next();
                const unsigned events = reader.Take(buffer[i]);
                // Header bytes always go to the server, reconnecting when the last request was
                // answered here.
                if (!reader.InBody()) {
                    if (server < 0)
                        server = ConnectUnix(m_strServer);
                    out += buffer[i];
                } else if (events & RequestReader::kOperationKnown) {
                    answered = AnswerTo(reader.Operation());
                    if (answered == Answer::kPass) {
                        out += held;
                        out += buffer[i];
                    } else {
                        // The headers already in out are sent, then the server's connection is
                        // closed, so the server never sees this body.
                        if (server >= 0) {
                            SendAll(server, out.data(), static_cast<std::ptrdiff_t>(out.size()));
                            out.clear();
                            ::close(server);
                            server = -1;
                        }
                        // kOkEarly answers at once; kBusy and kContinueFlood answer only when the
                        // request ends, below.
                        if (answered == Answer::kOkEarly) {
                            const std::string ok = IppAnswer(reader, 0x0000, "");
                            bDrop = !SendAll(client, ok.data(), static_cast<std::ptrdiff_t>(ok.size()));
                        }
                    }
                    held.clear();
                } else if (answered != Answer::kPass) {
                    // Not passed.
                } else if (!reader.OperationKnown()) {
                    held += buffer[i];
                } else {
                    // Sends what came before, then sets linger on with a zero timeout so the close
                    // sends a reset; the current byte is never passed.
                    if (reader.Document() && m_fault == Fault::kResetInDocument &&
                        ++documentBytes >= m_nResetAfter.load()) {
                        SendAll(server, out.data(), static_cast<std::ptrdiff_t>(out.size()));
                        const linger abort{1, 0};
                        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                        bReset = true;
                        break;
                    }
                    // The last chunk's '0' and all after it are withheld, while out so far still
                    // reaches the server at the send below.
                    if ((events & RequestReader::kDocumentEnding) && m_fault == Fault::kDropAtDocumentEnd) {
                        bDrop = true;
                        ++m_nDocuments;
                        break;
                    }
                    // Only the Create-Job's last byte is withheld.
                    if ((events & RequestReader::kCreateJobEnding) && m_fault == Fault::kDropAtCreateJobEnd) {
                        bDrop = true;
                        break;
                    }
                    out += buffer[i];
                }
                if (events & RequestReader::kRequestEnded) {
                    // Releases the head of a body shorter than eight bytes.
                    out += held;
                    held.clear();
                    if (answered == Answer::kBusy) {
                        const std::string busy = IppAnswer(reader, 0x0507, "The server is busy.");
                        bDrop = !SendAll(client, busy.data(), static_cast<std::ptrdiff_t>(busy.size()));
                    } else if (answered == Answer::kContinueFlood) {
                        bFlood = true;
                        nextContinue = Clock::now();
                    } else if (answered != Answer::kPass) {
                        // Answered as its operation was known.
                    } else if (reader.Document()) {
                        ++m_nDocuments;
                        // A document dropped at its end broke out earlier, so it is never counted
                        // twice.
                        bHold = bHold || m_fault == Fault::kHoldAnswersAfterDocument;
                    } else if (reader.Operation() == kCreateJob) {
                        ++m_nCreateJobs;
                        bHold = bHold || m_fault == Fault::kHoldAnswersAfterCreateJob;
                        // Any byte the server sends next closes both connections, so the job is
                        // made but the client gets no answer.
                        bDropAnswer = bDropAnswer || m_fault == Fault::kDropCreateJobAnswer;
                        if (m_fault == Fault::kNoContentForCreateJob)
                            replacement = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
                        else if (m_fault == Fault::kNoJobForCreateJob)
                            replacement = IppAnswer(reader, 0x0000, "");
                        // A replacement answer needs the real one held back.
                        bHold = bHold || !replacement.empty();
                    }
                    // Each request chooses its answer afresh.
                    answered = Answer::kPass;
                }
            }
            // A reset skips the send: out already went before the linger was set.
            if (bReset)
                break;
            // Sent before a drop's close, so the server gets every byte up to the withheld one.
            if (server >= 0 && !SendAll(server, out.data(), static_cast<std::ptrdiff_t>(out.size())))
                break;
            if (bDrop)
                break;
        }
        if (server >= 0 && (pfds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            if (bDropAnswer)
                break;
            if (bHold) {
                // Once the server has answered (past any "100 Continue"), so
                // that the job is made by then.
                heldAnswer.append(buffer, static_cast<std::size_t>(n));
                // Sent once, when the held bytes contain a "HTTP/1.1 200" status line; a "100
                // Continue" alone does not match.
                if (!replacement.empty() && heldAnswer.find("HTTP/1.1 200") != std::string::npos) {
                    if (!SendAll(client, replacement.data(), static_cast<std::ptrdiff_t>(replacement.size())))
                        break;
                    replacement.clear();
                }
                continue;
            }
            const int pauseMs = m_nAnswerPauseMs.load();
            const char* from = buffer;
            bool bSent = true;
            for (ssize_t i = 0; i < n && bSent; ++i) {
                // A header's end: "\r\n\r\n", perhaps across receives.
                answerTail = answerTail.substr(answerTail.size() < 3 ? 0 : answerTail.size() - 3) + buffer[i];
                // With no pause the whole buffer goes in one send below.
                if (pauseMs <= 0 || answerTail != "\r\n\r\n")
                    continue;
                // Sends through the header's end, then sleeps before the rest.
                bSent = SendAll(client, from, buffer + i + 1 - from);
                from = buffer + i + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            if (!bSent || !SendAll(client, from, buffer + n - from))
                break;
        }
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}

}  // namespace testsupport
