#include "service/DataService.h"

#include "label/Encoding.h"
#include "label/JsonWrite.h"
#include "platform/PercentEncode.h"
#include "service/JsonText.h"
#include "service/Log.h"
#include "service/RequestSignature.h"

#include <curl/curl.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include <sys/random.h>

namespace vantik {

thread_local std::wstring DataService::m_strLastError;
std::string DataService::m_strAccessToken;
std::string DataService::m_strKey;
std::string DataService::m_strPath = "/DataService.ashx";
std::wstring DataService::m_strHost;
uint16_t DataService::m_nPort = 19000;

namespace {

constexpr const char* kMethod = "PrintLabel";

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Bytes that would end or split the request line or a header line.
bool HasLineBreakingBytes(const std::string& text, bool allowSpace)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || (c == ' ' && !allowSpace))
            return true;
    return false;
}

// A connection kept open and idle for longer is not used again: servers
// close idle ones after a few seconds, and a request that crosses that close
// fails (it may have reached the server, so it is not sent again). curl
// counts whole seconds, so a connection idle for up to about 3 s is used.
constexpr long kKeptConnectionIdleSeconds = 2;

struct Transfer {
    std::vector<char>* reply;
    CURL* curl;
    const char* body;
    std::size_t length;
    const std::atomic<bool>* abort = nullptr;
    std::size_t handed = 0;  // bytes of the body given to curl to send
    int requests = 0;        // times curl began to send the request
    bool bTooLarge = false;
};

// Called often while the transfer makes progress, and about once a second
// while it waits (to connect, or for the answer): non-zero ends it.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const Transfer& t = *static_cast<const Transfer*>(user);
    return t.abort && t.abort->load() ? 1 : 0;
}

std::size_t OnSend(char* buffer, std::size_t size, std::size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const std::size_t n = std::min(size * count, t.length - t.handed);
    if (n > 0)
        std::memcpy(buffer, t.body + t.handed, n);
    t.handed += n;
    return n;
}

// Called before the request goes out on a connection. curl sends a request
// again, on a new connection, when a kept connection ended without a byte of
// answer. That is safe only while none of the body was handed out: a server
// does nothing with a request whose body it never got, and may have taken
// one whose body it got.
int OnRequest(void* user, char*, char*, int, int)
{
    Transfer& t = *static_cast<Transfer*>(user);
    if (t.requests++ > 0 && (t.handed > 0 || t.length == 0))
        return CURL_PREREQFUNC_ABORT;
    return CURL_PREREQFUNC_OK;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return 0;  // a failed status is answered without reading the body
    if (t.reply->size() + n > kDataServiceMaxReplyBytes) {
        t.bTooLarge = true;
        return 0;
    }
    if (t.reply->empty()) {
        curl_off_t announced = -1;
        curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<std::size_t>(announced) <= kDataServiceMaxReplyBytes)
            t.reply->reserve(static_cast<std::size_t>(announced));
    }
    t.reply->insert(t.reply->end(), data, data + n);
    return n;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool AppendHeader(std::unique_ptr<curl_slist, SlistDeleter>& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        return false;
    list.release();
    list.reset(grown);
    return true;
}

const wchar_t* TransferErrorText(int result)
{
    switch (result) {
    case 0: return L"";
    case -501: return L"HttpPost失败：InternetOpen失败！";
    case -502: return L"HttpPost失败：InternetConnect失败！";
    case -503: return L"HttpPost失败：HttpOpenRequest失败！";
    case -504:
    case -505: return L"HttpPost失败：HttpAddRequestHeaders失败！";
    case -506: return L"HttpPost失败：发送数据失败！";
    default: return L"HttpPost失败：请求出错！";
    }
}

}  // namespace

void DataService::Init(const std::wstring& host, uint16_t port, const std::string& accessToken,
                       const std::string& key)
{
    GlobalInit();
    m_strHost = host;
    m_nPort = port;
    m_strAccessToken = accessToken;
    m_strKey = key;
    m_strPath = "/DataService.ashx";
}

namespace {

constexpr char kNonceAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kNonceLength = 10;
// Draws from the random source before a nonce is given up; one that works
// needs a single draw.
constexpr int kNonceDraws = 8;

// What a query value may hold besides the unreserved characters (RFC 3986:
// sub-delims, ':', '@', '/', '?'); the server splits on the names, so '&' and
// '=' in a value stay as they are.
constexpr char kQueryKeeps[] = "!$&'()*+,;=:@/?";

}  // namespace

std::string DataService::MakeNonce()
{
    // Bytes at or above 248 are drawn again, so that every character is as likely.
    std::string nonce;
    for (int draw = 0; draw < kNonceDraws && nonce.size() < kNonceLength; ++draw) {
        unsigned char bytes[32];
        const ssize_t got = getrandom(bytes, sizeof bytes, 0);
        for (ssize_t i = 0; i < got && nonce.size() < kNonceLength; ++i)
            if (bytes[i] < 248)
                nonce += kNonceAlphabet[bytes[i] % 62];
    }
    return nonce.size() == kNonceLength ? nonce : std::string();
}

std::string DataService::MakeNonce(int64_t seed)
{
    // A generator of our own per call: the C runtime's one is shared by every thread.
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seed));
    std::string nonce;
    while (nonce.size() < kNonceLength)
        nonce += kNonceAlphabet[generator() % 62];
    return nonce;
}

std::string DataService::MakeSignature(const std::string& nonce, const std::string& timestamp,
                                       const void* body, std::size_t length)
{
    const std::string_view bodyBytes(static_cast<const char*>(body), body ? length : 0);
    return SignRequest(m_strKey, {"access_token", m_strAccessToken, "method", kMethod, "nonce", nonce,
                                  "timestamp", timestamp, bodyBytes});
}

std::string DataService::MakeSignedUrl(const std::string& path, const void* body, std::size_t length,
                                       int64_t now, const std::string& nonce)
{
    const std::string timestamp = std::to_string(now);
    return path + "?access_token=" + platform::PercentEncode(m_strAccessToken, kQueryKeeps) + "&method=" + kMethod +
           "&nonce=" + nonce + "&timestamp=" + timestamp +
           "&signature=" + MakeSignature(nonce, timestamp, body, length);
}

bool DataService::MakeSignedUrl(const std::string& path, const void* body, std::size_t length,
                                std::wstring& out)
{
    const std::string nonce = MakeNonce();
    if (nonce.empty())
        return false;
    out = Utf8ToWide(MakeSignedUrl(path, body, length, static_cast<int64_t>(std::time(nullptr)), nonce));
    return true;
}

bool DataService::MakeSignedUrl(const std::string& path, const std::string& body, std::wstring& out)
{
    return MakeSignedUrl(path, body.data(), body.size(), out);
}

DataConnection::~DataConnection()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

int HttpPostRaw(const std::wstring& host, uint16_t port, const std::wstring& pathWithQuery,
                const std::string& extraHeader, const void* body, std::size_t length,
                std::vector<char>& reply, HttpPostOutcome* outcome, long connectTimeoutSeconds,
                long timeoutSeconds)
{
    DataConnection once;
    return once.Post(host, port, pathWithQuery, extraHeader, body, length, reply, outcome,
                     connectTimeoutSeconds, timeoutSeconds);
}

int DataConnection::Post(const std::wstring& host, uint16_t port, const std::wstring& pathWithQuery,
                         const std::string& extraHeader, const void* body, std::size_t length,
                         std::vector<char>& reply, HttpPostOutcome* outcome,
                         long connectTimeoutSeconds, long timeoutSeconds)
{
    reply.clear();
    HttpPostOutcome ignored;
    HttpPostOutcome& ended = outcome ? *outcome : ignored;
    ended = HttpPostOutcome();
    m_bAborted = m_pAbort && m_pAbort->load();
    if (m_bAborted)
        return -506;
    GlobalInit();
    if (!m_curl)
        m_curl = curl_easy_init();
    if (!m_curl)
        return -501;
    CURL* c = static_cast<CURL*>(m_curl);
    // Every request sets its options afresh; the open connection stays.
    curl_easy_reset(c);
    if (curl_easy_setopt(c, CURLOPT_USERAGENT, "User-Agent") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kKeptConnectionIdleSeconds) != CURLE_OK)
        return -501;

    const std::string hostText = WideToUtf8(host);
    if (hostText.empty() || HasLineBreakingBytes(hostText, false) ||
        hostText.find_first_of("/?#@") != std::string::npos)
        return -502;
    const std::string url = "http://" + hostText + ":" + std::to_string(port) + "/";
    if (curl_easy_setopt(c, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_TIMEOUT, timeoutSeconds) != CURLE_OK)
        return -502;

    // The target goes on the request line byte for byte, so nothing in it may
    // break that line.
    const std::string target = WideToUtf8(pathWithQuery);
    if (target.empty() || target[0] != '/' || HasLineBreakingBytes(target, false) ||
        curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, target.c_str()) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_POST, 1L) != CURLE_OK)
        return -503;

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::istringstream lines(extraHeader);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (HasLineBreakingBytes(line, true) || line.find(':') == std::string::npos ||
            !AppendHeader(headers, line))
            return -504;
    }
    const std::size_t sent = body ? length : 0;
    if (length > kDataServiceMaxRequestBytes ||
        !AppendHeader(headers, "Content-Length: " + std::to_string(sent)) ||
        !AppendHeader(headers, "Expect:") ||  // no wait for a 100-continue
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK)
        return -505;

    // The body is handed to curl as it asks, never twice (no seek function):
    // see OnRequest.
    Transfer transfer {&reply, c, static_cast<const char*>(body), sent, m_pAbort};
    if (curl_easy_setopt(c, CURLOPT_READFUNCTION, OnSend) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, m_pAbort ? 0L : 1L) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_READDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.length)) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, OnRequest) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) != CURLE_OK)
        return -506;

    const CURLcode performed = curl_easy_perform(c);
    if (performed == CURLE_ABORTED_BY_CALLBACK) {
        // Whatever came of the answer is dropped.
        m_bAborted = true;
        reply.clear();
        return -506;
    }
    ended.timedOut = performed == CURLE_OPERATION_TIMEDOUT;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        return performed == CURLE_OK ? 0 : -506;  // no status line: nothing was answered
    if (status != 200) {
        reply.clear();
        return -507;
    }
    // A reply cut by the peer or the time-out stays as far as it came and
    // fails to parse; one above the bound is dropped whole.
    if (transfer.bTooLarge) {
        reply.clear();
        ended.tooLarge = true;
    } else if (performed != CURLE_OK)
        ended.cutShort = true;
    return 0;
}

int DataService::HttpPost(const std::wstring& pathWithQuery, const std::string& extraHeader,
                          const void* body, std::size_t length, std::vector<char>& reply,
                          HttpPostOutcome* outcome, DataConnection* connection)
{
    int result = connection ? connection->Post(m_strHost, m_nPort, pathWithQuery, extraHeader, body,
                                               length, reply, outcome)
                            : HttpPostRaw(m_strHost, m_nPort, pathWithQuery, extraHeader, body, length,
                                          reply, outcome);
    m_strLastError = TransferErrorText(result);
    return result;
}

int DataService::PrintLabel(const std::wstring& labelId, const std::wstring& dataId, int mode,
                            int copies, const std::wstring& primaryKey, int unique,
                            const char* flow, std::size_t flowLength, const char* page,
                            std::size_t pageLength, std::string& outPage,
                            DataConnection* connection)
{
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const std::string boundary = "----------ei4Ij5I5Ef1gL6KM7Ef1ch2ae0ei4" +
                                 std::to_string(static_cast<int32_t>(static_cast<uint32_t>(ticks.count())));
    auto part = [&](const char* name) {
        return "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
               "\"\r\n\r\n";
    };
    std::string body = part("FLabelID").substr(2) + WideToUtf8(labelId);
    body += part("FPrintCount") + std::to_string(copies);
    body += part("FOwner");
    body += part("FPrimaryKey") + WideToUtf8(primaryKey);
    body += part("FPrintDataID") + WideToUtf8(dataId);
    body += part("FPrintMode") + std::to_string(mode);
    body += part("FUniqueKey") + (unique ? "1" : "0");
    body += "\r\n--" + boundary;
    if (flow && flowLength > 0) {
        body += "\r\nContent-Disposition: form-data; name=\"FFlowDataSource\"\r\n\r\n";
        body.append(flow, flowLength);
        body += "\r\n--" + boundary;
    }
    body += "\r\nContent-Disposition: form-data; name=\"FPrintData\"; filename=\"C:\\1.json\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n";
    if (page && pageLength > 0)
        body.append(page, pageLength);
    body += "\r\n--" + boundary + "--\r\n";

    std::wstring target;
    if (!MakeSignedUrl(m_strPath, body, target)) {
        m_strLastError = L"HttpPost失败：无法生成随机数！";
        return -503;
    }
    std::vector<char> reply;
    HttpPostOutcome ended;
    int result = HttpPost(target, "Content-Type: multipart/form-data; boundary=" + boundary,
                          body.data(), body.size(), reply, &ended, connection);
    if (result != 0)
        return result;

    // Only "ret", "msg" and "data" are parsed; the rest of the reply is checked, never held.
    JsonOutline outline{"ret", "msg", "data"};
    if (!OutlineJsonText(std::string_view(reply.data(), reply.size()), outline)) {
        // The page's item keeps the text the cloud knows; the operator reads
        // here why the reply did not parse, when it was not the reply itself.
        if (ended.tooLarge)
            WriteLogFormat(0, L"打印失败：数据接口的响应超过%d MB，已丢弃\r\n",
                           static_cast<int>(kDataServiceMaxReplyBytes >> 20));
        else if (ended.cutShort)
            WriteLogFormat(0, L"打印失败：数据接口的响应不完整（连接中断，或超过%d秒）\r\n",
                           static_cast<int>(kDataServiceTransferTimeoutSeconds));
        m_strLastError = L"打印失败：JSON解析失败！";
        return -21;
    }
    int ret = 0;
    std::string msg;
    if (!ReadOutlineInt(outline, "ret", ret) || !ReadOutlineString(outline, "msg", msg)) {
        m_strLastError = L"打印失败：JSON格式不正确！";
        return -22;
    }
    if (ret != 0) {
        m_strLastError = Utf8ToWide(msg);
        return ret;
    }
    const JsonSpan* dataSpan = outline.Member("data");
    if (!dataSpan) {
        m_strLastError = L"打印失败：响应格式不正确！";
        return -23;
    }
    if (dataSpan->m_nNodes > kMaxPageJsonNodes) {
        m_strLastError = L"打印失败：响应数据过大！";
        return -22;
    }
    Json::Value data;
    ParseJsonSpan(*dataSpan, data);
    reply = std::vector<char>();
    outPage = StyledJson(data);
    m_strLastError = L"打印成功";
    return 0;
}

}  // namespace vantik
