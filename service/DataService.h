// Client of the cloud's HTTP data interface: every page of a print command is
// uploaded, signed with the account key, and printed as the server returns it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantik {

// How an HTTP exchange ended, beyond its result code.
struct HttpPostOutcome {
    bool cutShort = false;  // the reply ends where a read failure or the time-out cut it
    bool tooLarge = false;  // the reply was over kDataServiceMaxReplyBytes and is dropped
    bool timedOut = false;  // the exchange ran out of time
};

// Bounds of one transfer.
constexpr std::size_t kDataServiceMaxRequestBytes = 64u << 20;
constexpr std::size_t kDataServiceMaxReplyBytes = 16u << 20;
constexpr long kDataServiceConnectTimeoutSeconds = 10;
constexpr long kDataServiceTransferTimeoutSeconds = 60;

// The connection of one command's uploads, kept from page to page while the
// server keeps it open and used by the command's thread alone. A request
// goes over it when it is still open, else over a new one; a request that
// may have reached the server is never sent a second time.
class DataConnection {
public:
    // Once abort (when given) is set, a request in progress gives up within
    // about a second, however far it got (connecting, sending or waiting
    // for the answer), and none starts.
    explicit DataConnection(const std::atomic<bool>* abort = nullptr) : m_pAbort(abort) {}
    ~DataConnection();
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;

    // One POST as HttpPostRaw describes it; -506 when it gave up on the
    // abort.
    int Post(const std::wstring& host, uint16_t port, const std::wstring& pathWithQuery,
             const std::string& extraHeader, const void* body, std::size_t length,
             std::vector<char>& reply, HttpPostOutcome* outcome = nullptr,
             long connectTimeoutSeconds = kDataServiceConnectTimeoutSeconds,
             long timeoutSeconds = kDataServiceTransferTimeoutSeconds);
    // Whether the last request gave up on the abort (the server may have
    // received it).
    bool Aborted() const { return m_bAborted; }

private:
    void* m_curl = nullptr;  // the transfer handle, which holds the open connection
    const std::atomic<bool>* m_pAbort;
    bool m_bAborted = false;
};

class DataService {
public:
    // Settings made once at start-up, read-only afterwards.
    static void Init(const std::wstring& host, uint16_t port, const std::string& accessToken,
                     const std::string& key);

    // path + "?access_token=...&method=PrintLabel&nonce=...&timestamp=...&signature=..."
    // for a request with this body, signed now with a fresh nonce; false when
    // no nonce can be drawn.
    static bool MakeSignedUrl(const std::string& path, const std::string& body, std::wstring& out);
    static bool MakeSignedUrl(const std::string& path, const void* body, std::size_t length,
                              std::wstring& out);
    // The same for a given time in seconds since 1970 and nonce. Values go
    // into the query percent-encoded where a request target cannot hold them
    // (a blank, a control character, a byte beyond ASCII); the signature is
    // over the values as they are.
    static std::string MakeSignedUrl(const std::string& path, const void* body, std::size_t length,
                                     int64_t now, const std::string& nonce);
    // Upper-case MD5 hex of key, "access_token", token, "method", "PrintLabel",
    // "nonce", nonce, "timestamp", timestamp, body, key.
    static std::string MakeSignature(const std::string& nonce, const std::string& timestamp,
                                     const void* body, std::size_t length);
    // Ten characters of [0-9a-zA-Z] drawn from the system's random source;
    // empty when the source keeps failing.
    static std::string MakeNonce();
    // Ten characters of [0-9a-zA-Z], fixed for a given seed (the account test's).
    static std::string MakeNonce(int64_t seed);

    // POST to the configured host and port, over *connection when given;
    // 0 or -501 to -507, with m_strLastError set from the result; *outcome
    // as HttpPostRaw sets it.
    static int HttpPost(const std::wstring& pathWithQuery, const std::string& extraHeader,
                        const void* body, std::size_t length, std::vector<char>& reply,
                        HttpPostOutcome* outcome = nullptr, DataConnection* connection = nullptr);

    // Uploads one page. 0: outPage holds the styled JSON text of the reply's
    // "data"; otherwise the server's non-zero "ret", -21 to -23, or -501 to
    // -507 (-22 also for "data" of more than kMaxPageJsonNodes values, -503
    // also when the request cannot be signed for want of a nonce).
    // m_strLastError describes the outcome; a reply dropped as too large or
    // cut short fails with -21 as one that does not parse, and the log says
    // which it was. The pages of one command go over one connection when
    // given one.
    static int PrintLabel(const std::wstring& labelId, const std::wstring& dataId, int mode,
                          int copies, const std::wstring& primaryKey, int unique,
                          const char* flow, std::size_t flowLength, const char* page,
                          std::size_t pageLength, std::string& outPage,
                          DataConnection* connection = nullptr);

    // The outcome text of this thread's last call: print threads of different
    // ports upload at once, so each keeps its own.
    static thread_local std::wstring m_strLastError;

    static std::string m_strAccessToken;
    static std::string m_strKey;
    static std::string m_strPath;
    static std::wstring m_strHost;
    static uint16_t m_nPort;
};

// Values and member names one page may hold: a page is parsed into a tree
// (about 100 bytes a node) to be uploaded, and again to be encoded.
constexpr std::size_t kMaxPageJsonNodes = 1000000;

// One POST over HTTP/1.1 on a connection of its own; 0 with the reply body,
// or -501 to -507. The path and query are sent as they are. A reply above
// kDataServiceMaxReplyBytes is dropped (the result is 0 with an empty
// reply). A reply that a read failure or the time-out cut after the status
// 200 keeps what came. The whole exchange ends after timeoutSeconds.
// *outcome (when given) tells which of these happened.
int HttpPostRaw(const std::wstring& host, uint16_t port, const std::wstring& pathWithQuery,
                const std::string& extraHeader, const void* body, std::size_t length,
                std::vector<char>& reply, HttpPostOutcome* outcome = nullptr,
                long connectTimeoutSeconds = kDataServiceConnectTimeoutSeconds,
                long timeoutSeconds = kDataServiceTransferTimeoutSeconds);

}  // namespace vantik
