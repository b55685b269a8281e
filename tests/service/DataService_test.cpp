/*
 * Exercises the DataService client from signing and nonces through whole uploads, reply parsing,
 * transfer failures, aborts and per-thread error text. Tests without a cloud use CannedHttpServer,
 * a loopback thread that answers each connection with one fixed response and records the request
 * it read. DataServiceCloud starts one RefCloud for the whole suite, logs in and submits a single
 * job, and every upload in the suite counts against that job. DataService::Init sets the host,
 * port, account and key that later calls use, so each test calls it before uploading. Cloud
 * switches changed by a case are reset before the next case runs.
 */
#include "service/DataService.h"

#include "label/Encoding.h"
#include "service/Md5.h"
#include "service/RequestSignature.h"
#include "support/ChildCost.h"
#include "support/Loopback.h"
#include "support/MemoryUse.h"
#include "support/RefCloud.h"
#include "support/ServiceLog.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using vantik::DataService;

namespace {

// Digest of "secret", the account key the service keeps.
const char kKey[] = "5EBE2294ECD0E0F08EAB7690D2A6EE69";

// A loopback HTTP peer that answers every request with one canned response
// and keeps the last request it read.
class CannedHttpServer {
public:
    // Listens before starting the thread, so Port() already holds the bound port when the
    // constructor returns and a client may connect at once.
    explicit CannedHttpServer(std::string response) : m_response(std::move(response))
    {
        m_listen = testsupport::ListenLoopback(m_nPort);
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve checks the flag only between 50 ms polls, and a connection in progress may wait up to
    // 5 s for data, so join can block that long. The listening socket is closed only after the
    // join, so Serve never polls a closed descriptor.
    ~CannedHttpServer()
    {
        m_bStop = true;
        m_thread.join();
        ::close(m_listen);
    }
    uint16_t Port() const { return m_nPort; }
    // Serve stores the request before sending the response, so once the client has read its reply
    // this copy holds the full request.
    std::string Request() const { return m_request; }  // after the call returned

private:
    // Handles one connection at a time. It reads until the header block and the body promised by
    // Content-Length have arrived, or the peer closes, or 5 s pass with no data. It then records
    // the request, writes the whole canned response and closes the connection.
    void Serve()
    {
        while (!m_bStop) {
            pollfd p {m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string got;
            char buffer[65536];
            // Stays npos until a Content-Length header is seen, so a request without one is read
            // until the peer closes or goes quiet.
            std::size_t need = std::string::npos;
            while (got.size() < need) {
                pollfd q {fd, POLLIN, 0};
                if (::poll(&q, 1, 5000) <= 0)
                    break;
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                got.append(buffer, static_cast<std::size_t>(n));
                std::size_t head = got.find("\r\n\r\n");
                std::smatch m;
                static const std::regex length("Content-Length: (\\d+)\r\n");
                // Keeps the CRLF that ends the last header line, so the pattern, which needs
                // "\r\n" after the digits, also matches when Content-Length is the last header.
                std::string headers = got.substr(0, head == std::string::npos ? head : head + 2);
                // The request is complete at the header end, plus 4 separator bytes, plus the body
                // length. For example, a separator at offset 40 with "Content-Length: 7" gives
                // need = 51.
                if (head != std::string::npos && std::regex_search(headers, m, length))
                    need = head + 4 + std::stoul(m[1]);
            }
            m_request = got;
            // Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a peer that
            // already closed into a failed send, which ends the loop, instead of SIGPIPE.
            for (std::size_t done = 0; done < m_response.size();) {
                ssize_t n = ::send(fd, m_response.data() + done, m_response.size() - done,
                                   MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
        }
    }

    std::string m_response;
    std::string m_request;
    int m_listen = -1;
    uint16_t m_nPort = 0;
    // Atomic because the destructor writes it on another thread while Serve reads it.
    std::atomic<bool> m_bStop {false};
    // Declared last so every other member is initialised before the constructor body starts the
    // thread that uses them.
    std::thread m_thread;
};

// Builds a complete response whose Content-Length matches the body. For example, Ok("{}") gives
// "HTTP/1.1 200 X\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}".
std::string Ok(const std::string& body, int status = 200)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// One page upload with the fields most tests share.
int Upload(const std::string& page, std::string& out, const std::wstring& labelId = L"L1",
           const std::string& flow = "")
{
    // Leaves the print data id empty and uses mode 0, count 1, an empty primary key and unique key
    // 0; the multipart check below finds "0" in FUniqueKey. With an empty flow the length passed
    // is 0, which drops the FFlowDataSource part.
    return DataService::PrintLabel(labelId, L"", 0, 1, L"", 0, flow.data(), flow.size(),
                                   page.data(), page.size(), out);
}

// A fixed nonce and timestamp make the digest deterministic, so it can be compared with literals.
// The first call signs a null body of length 0; the second signs a 7-byte body.
TEST(DataServiceSigning, SignatureMatchesDigestWorkedOutByHand)
{
    DataService::Init(L"127.0.0.1", 19000, "acme", kKey);
    // md5sum of key "access_token" acme "method" PrintLabel "nonce" ... body key.
    EXPECT_EQ(DataService::MakeSignature("abcDEF1234", "1700000000", nullptr, 0),
              "D7677533F90FE8B74A48BAEDF3FF2BBE");
    EXPECT_EQ(DataService::MakeSignature("0123456789", "1", "{\"a\":1}", 7),
              "08844A66926F6D2CEF97922FF5ED4D45");

    // With the time and nonce given explicitly, the target lists access_token, method, nonce and
    // timestamp in that order, then a signature over the same values and body.
    const std::string url = DataService::MakeSignedUrl("/DataService.ashx", "{}", 2, 1700000000, "abcDEF1234");
    EXPECT_EQ(url, "/DataService.ashx?access_token=acme&method=PrintLabel&nonce=abcDEF1234"
                   "&timestamp=1700000000&signature=" + DataService::MakeSignature("abcDEF1234", "1700000000", "{}", 2));
}

TEST(DataServiceSigning, EveryRequestGetsAFreshNonce)
{
    DataService::Init(L"127.0.0.1", 19000, "acme", kKey);
    // Far more requests than seconds pass: a nonce drawn per second repeats.
    std::set<std::string> nonces;
    // Captures exactly ten alphanumeric characters between nonce= and &timestamp; a target of any
    // other shape fails the assertion and prints the text.
    const std::regex query(".*&nonce=([0-9a-zA-Z]{10})&timestamp=.*");
    for (int i = 0; i < 200; ++i) {
        std::wstring target;
        DataService::MakeSignedUrl("/DataService.ashx", "{}", target);
        std::smatch m;
        const std::string text = WideToUtf8(target);
        ASSERT_TRUE(std::regex_match(text, m, query)) << text;
        nonces.insert(m[1].str());
    }
    // 200 calls run well within one second, so all 200 nonces being distinct rules out a nonce
    // taken from the clock.
    EXPECT_EQ(nonces.size(), 200u);
}

TEST(DataServiceSigning, RandomSourceThatKeepsFailingFailsTheUpload)
{
    // With nothing listening, an upload that got past the nonce would fail with the send error
    // (-506, as in TransferFailures). Expecting -503 therefore pins the failure on the random
    // source.
    DataService::Init(L"127.0.0.1", testsupport::ClosedLoopbackPort(), "acme", kKey);
    // The filter goes into a forked child so that this test process keeps getrandom for the tests
    // that follow. finished is false if the lambda returned false or ran past the limit of 5.
    const testsupport::ChildCost cost = testsupport::RunInChild(
        [] {
            // From here on getrandom fails in this process, as on a kernel without it.
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            // The filter loads the syscall number and returns ENOSYS for getrandom; every other
            // call is allowed.
            sock_fprog program{sizeof filter / sizeof filter[0], filter};
            // Installing a filter without privileges requires no_new_privs to be set first. If
            // either prctl fails, the lambda returns false and the test fails instead of passing
            // without the filter.
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                return false;
            // Preset so the check can show that a failed upload leaves the caller's buffer
            // untouched.
            std::string out = "kept";
            return DataService::MakeNonce().empty() && Upload("{}", out) == -503 &&
                   DataService::m_strLastError == L"HttpPost失败：无法生成随机数！" && out == "kept";
        },
        5);
    EXPECT_TRUE(cost.finished) << (cost.outOfTime ? "out of time" : "");
}

TEST(DataServiceSigning, TargetEncodesWhatItCannotHoldAndSignsTheValueAsWritten)
{
    struct Case {
        const char* account;
        const char* inTarget;
    };
    // Space, '%', non-ASCII bytes (as UTF-8), CR and LF, '"', '<', '>' and '#' are
    // percent-encoded. '&', '=', '+' and ':' stay as written. The signature is computed over the
    // raw account, so "my shop" appears as my%20shop but is signed as "my shop".
    const Case cases[] = {
        {"acme", "acme"},
        {"my shop", "my%20shop"},
        {"a&b=c+d", "a&b=c+d"},  // legal in a query: the server splits on the names
        {"50%", "50%25"},
        {"用户", "%E7%94%A8%E6%88%B7"},
        {"a\r\nX: 1", "a%0D%0AX:%201"},
        {"q\"<>#", "q%22%3C%3E%23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        DataService::Init(L"127.0.0.1", 19000, c.account, kKey);
        EXPECT_EQ(DataService::MakeSignedUrl("/D", "", 0, 1, "0123456789"),
                  std::string("/D?access_token=") + c.inTarget + "&method=PrintLabel&nonce=0123456789&timestamp=1"
                      + "&signature=" + SignRequest(kKey, {"access_token", c.account, "method", "PrintLabel", "nonce",
                                                           "0123456789", "timestamp", "1", ""}));
    }
}

// The "msg" of the reply the server journalled for an upload.
std::string ServerMessage(const Json::Value& upload)
{
    Json::Value reply;
    Json::Reader().parse(upload["response"]["body"].asString(), reply);
    // A body that does not parse leaves reply null, so the result is "" rather than a throw from
    // asString.
    return reply.isObject() && reply["msg"].isString() ? reply["msg"].asString() : "";
}

class DataServiceCloud : public ::testing::Test {
protected:
    // Runs once for all DataServiceCloud tests. The four accounts include '&', '=', a blank and
    // non-ASCII names for the signature test, and s_job is the job that JobUploads counts uploads
    // against.
    static void SetUpTestSuite()
    {
        s_cloud = new testsupport::RefCloud(
            {"--account", "acme:secret", "--account", "a&b=c:key&=", "--account", "用户:密钥", "--account",
             "my shop:key"});
        ASSERT_TRUE(s_cloud->Started());
        ASSERT_EQ(s_cloud->Login("acme", "secret", "LPT1"), 0);
        Json::Value order, job;
        order["printer"] = "LPT1";
        order["label_base64"] = "UEsDBA==";
        order["id"] = "L1";
        order["copies"] = 2;
        order["unique"] = 1;
        order["dataid"] = "D7";
        order["mode"] = 3;
        ASSERT_EQ(s_cloud->Submit(order, job), 200) << job.toStyledString();
        s_job = job["job"].asString();
    }
    static void TearDownTestSuite()
    {
        delete s_cloud;
        s_cloud = nullptr;
    }
    // Re-initialising before each test undoes the account and key changes made by
    // AccountValuesArriveAsWrittenAndKeyDecidesSignature.
    void SetUp() override { DataService::Init(L"127.0.0.1", s_cloud->HttpPort(), "acme", kKey); }
    // Posts a one-field object to the cloud's switches. The server keeps behaving that way for
    // later uploads until the same switch is posted back to its neutral value.
    void SetSwitch(const char* name, const Json::Value& value)
    {
        Json::Value change, answer;
        change[name] = value;
        ASSERT_EQ(s_cloud->Admin("POST", "/switches", &change, answer), 200);
    }
    Json::Value LastUpload() const
    {
        std::vector<Json::Value> uploads = s_cloud->Events("upload");
        // Returns a null value when nothing was journalled, so lookups such as
        // ["signature_ok"].asBool() give false instead of indexing an empty vector.
        return uploads.empty() ? Json::Value() : uploads.back();
    }

    // Uploads the job has taken so far.
    int JobUploads() const
    {
        Json::Value job;
        // -1 signals that the admin query failed; a real count is never negative.
        return s_cloud->Admin("GET", "/jobs/" + s_job, nullptr, job) == 200 ? job["uploads"].asInt() : -1;
    }

    static testsupport::RefCloud* s_cloud;
    static std::string s_job;
};
testsupport::RefCloud* DataServiceCloud::s_cloud = nullptr;
std::string DataServiceCloud::s_job;

TEST_F(DataServiceCloud, UploadIsSignedAndEveryFieldArrives)
{
    const std::string page = "{\"b\":\"中\",\"a\":[1,2]}";
    const std::string flow = "flow text";
    std::string out = "old";
    ASSERT_EQ(DataService::PrintLabel(L"L1", L"D7", 3, 2, L"主键", 1, flow.data(), flow.size(),
                                      page.data(), page.size(), out),
              0)
        << WideToUtf8(DataService::m_strLastError);
    EXPECT_EQ(DataService::m_strLastError, L"打印成功");
    // The page comes back as the server returned it, in the system's JSON style.
    EXPECT_EQ(out, "{\n   \"a\" : [ 1, 2 ],\n   \"b\" : \"中\"\n}\n");

    Json::Value upload = LastUpload();
    EXPECT_TRUE(upload["signature_ok"].asBool());
    EXPECT_EQ(upload["params"]["access_token"].asString(), "acme");
    EXPECT_EQ(upload["params"]["method"].asString(), "PrintLabel");
    Json::Value parts(Json::arrayValue);
    // The order here is the order of the parts in the multipart body as the server journalled it.
    for (const char* name : {"FLabelID", "FPrintCount", "FOwner", "FPrimaryKey", "FPrintDataID",
                             "FPrintMode", "FUniqueKey", "FFlowDataSource", "FPrintData"})
        parts.append(name);
    EXPECT_EQ(upload["parts"], parts);
    const Json::Value& fields = upload["fields"];
    EXPECT_EQ(fields["FLabelID"].asString(), "L1");
    EXPECT_EQ(fields["FPrintCount"].asString(), "2");
    EXPECT_EQ(fields["FOwner"].asString(), "");
    EXPECT_EQ(fields["FPrimaryKey"].asString(), "主键");
    EXPECT_EQ(fields["FPrintDataID"].asString(), "D7");
    EXPECT_EQ(fields["FPrintMode"].asString(), "3");
    EXPECT_EQ(fields["FUniqueKey"].asString(), "1");
    EXPECT_EQ(fields["FFlowDataSource"].asString(), "flow text");
    EXPECT_EQ(upload["file"]["filename"].asString(), "C:\\1.json");
    EXPECT_EQ(upload["file"]["content_type"].asString(), "application/octet-stream");
    EXPECT_EQ(upload["print_data"]["b"].asString(), "中");

    // Without a flow text its part is left out entirely.
    ASSERT_EQ(Upload("[{\"x\":1},null]", out), 0);
    EXPECT_EQ(out, "[\n   {\n      \"x\" : 1\n   },\n   null\n]\n");
    upload = LastUpload();
    // Index 7 is FFlowDataSource, the only part missing when the flow length is 0.
    parts.removeIndex(7, nullptr);
    EXPECT_EQ(upload["parts"], parts);
    EXPECT_TRUE(upload["signature_ok"].asBool());
}

TEST_F(DataServiceCloud, AccountValuesArriveAsWrittenAndKeyDecidesSignature)
{
    struct Case {
        const char* account;
        const char* key;  // digest of the account's password
        int expected;     // the server's ret; 3 = wrong signature, 4 = label unknown
    };
    // The "acme" key differs from kKey only in its last hex digit, so the account is right but the
    // signature is not, and the server answers 3.
    const Case cases[] = {
        {"a&b=c", "9F5A0B4D1D8E2B1DC50F5D0E4A1E8E1A", 3},
        {"acme", "5EBE2294ECD0E0F08EAB7690D2A6EE6A", 3},
    };
    std::string out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        DataService::Init(L"127.0.0.1", s_cloud->HttpPort(), c.account, c.key);
        EXPECT_EQ(Upload("{}", out), c.expected);
        EXPECT_EQ(DataService::m_strLastError.empty(), false);
        EXPECT_FALSE(LastUpload()["signature_ok"].asBool());
    }
    // Accounts with '&', '=', a blank and non-ASCII characters, signed with
    // their own keys: the signature holds, and the label id is one the server
    // does not know.
    for (auto [account, password] : {std::pair<std::string, std::string>{"a&b=c", "key&="},
                                     {"用户", "密钥"}, {"my shop", "key"}}) {
        SCOPED_TRACE(account);
        DataService::Init(L"127.0.0.1", s_cloud->HttpPort(), account, Md5(password).HexDigest());
        // An empty label id makes the server answer 4. Reaching the label lookup shows the
        // signature check passed, and signature_ok confirms it.
        EXPECT_EQ(Upload("{}", out, L""), 4);
        Json::Value upload = LastUpload();
        EXPECT_TRUE(upload["signature_ok"].asBool());
        EXPECT_EQ(upload["params"]["access_token"].asString(), account);
        EXPECT_EQ(upload["fields"]["FLabelID"].asString(), "");
    }
}

TEST_F(DataServiceCloud, ServerFaultsBecomeCodesAndTexts)
{
    struct Case {
        const char* name;
        Json::Value value;
        int expected;
        const wchar_t* text;  // null: the server's own message
    };
    // upload_ret makes the server answer ret 7 with its own msg, which is passed through. A 500
    // status becomes -507, and a malformed body becomes -21.
    const Case cases[] = {
        {"upload_ret", 7, 7, nullptr},
        {"upload_status", 500, -507, L"HttpPost失败：请求出错！"},
        {"upload_malformed", true, -21, L"打印失败：JSON解析失败！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSwitch(c.name, c.value);
        std::string out = "kept";
        int result = Upload("{\"a\":1}", out);
        // Reset right after the upload, before any expectation, so later cases and tests run
        // against a normal server. Bool switches go back to false and numeric ones to 0.
        SetSwitch(c.name, c.value.isBool() ? Json::Value(false) : Json::Value(0));
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(out, "kept");
        const Json::Value upload = LastUpload();
        EXPECT_EQ(upload["misbehave"].asString(), c.name);
        std::wstring text = c.text ? c.text : Utf8ToWide(ServerMessage(upload));
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(DataService::m_strLastError, text);
    }
}

TEST_F(DataServiceCloud, PagesOfOneConnectionArriveOnceEachWhateverTheServerCloses)
{
    struct Case {
        const char* fault;  // switch for the second page, or for every page; null: none
        bool everyPage;
        std::vector<int> results;
        std::size_t connections;  // that the server saw
    };
    const Case cases[] = {
        {nullptr, false, {0, 0, 0}, 1},
        // Closed after each answer without notice: each page finds it closed
        // before it sends, and opens another.
        {"upload_close", true, {0, 0, 0}, 3},
        // Read and left unanswered: the server may have taken the page, so
        // it is not sent again; the next page opens another connection.
        {"upload_drop", false, {0, -506, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "kept");
        const int first = JobUploads();
        if (c.fault) {
            SetSwitch(c.fault, true);
            Json::Value pages(Json::arrayValue);
            // An empty page list applies the fault to every upload. Otherwise it lists upload
            // numbers, and first + 1 is this case's second page because first counts the job's
            // uploads so far.
            if (!c.everyPage)
                pages.append(first + 1);
            SetSwitch("upload_fault_pages", pages);
        }
        // All three pages share one DataConnection, so the connection ids seen by the server show
        // whether it was reused.
        vantik::DataConnection connection;
        std::vector<int> results;
        for (int page = 0; page < 3; ++page) {
            const std::string text = "{\"n\":" + std::to_string(page) + "}";
            std::string out;
            results.push_back(DataService::PrintLabel(L"L1", L"D7", 3, 2, L"", 1, nullptr, 0, text.data(),
                                                      text.size(), out, &connection));
            if (results.back() == 0) {
                EXPECT_EQ(out, "{\n   \"n\" : " + std::to_string(page) + "\n}\n");
            }
        }
        if (c.fault)
            SetSwitch(c.fault, false);
        EXPECT_EQ(results, c.results);
        // Exactly three more uploads in every case, so even the dropped page (-506) reached the
        // server once and was not sent again.
        EXPECT_EQ(JobUploads(), first + 3);
        std::vector<Json::Value> uploads = s_cloud->Events("upload");
        ASSERT_GE(uploads.size(), 3u);
        std::set<int> connections;
        // The last three journal entries must carry n = 0, 1 and 2 in order. For example, with 10
        // entries, i = 7 gives 7 + 3 - 10 = 0.
        for (std::size_t i = uploads.size() - 3; i < uploads.size(); ++i) {
            EXPECT_EQ(uploads[i]["print_data"]["n"].asInt(), static_cast<int>(i + 3 - uploads.size()));
            EXPECT_TRUE(uploads[i]["signature_ok"].asBool());
            connections.insert(uploads[i]["connection"].asInt());
        }
        EXPECT_EQ(connections.size(), c.connections);
    }
    // Clears the page list so that any later fault applies to every page.
    SetSwitch("upload_fault_pages", Json::Value(Json::arrayValue));
}

TEST(DataServiceReply, ReplyHandlingByShape)
{
    struct Case {
        std::string response;
        int expected;
        const wchar_t* text;
        const char* page;  // the page text afterwards
        const wchar_t* logged = L"";  // why, when the text does not say it
    };
    // A body nested this deeply is expected to fail parsing (-21), like the other unparsable
    // bodies.
    const std::string deep(100000, '[');
    // ret 0 with data succeeds; a null data value is still success. A nonzero ret passes through
    // with msg as the text. ret 0 without data gives -23. A non-object, or a missing or mistyped
    // ret or msg (including "0", 0.0 and values past 32 bits), gives -22. An unparsable body gives
    // -21, a non-2xx status gives -507, and a non-HTTP answer gives -506. The page buffer changes
    // only on success.
    const Case cases[] = {
        {Ok("{\"ret\": 0, \"msg\": \"ok\", \"data\": {\"a\": 1}}"), 0, L"打印成功", "{\n   \"a\" : 1\n}\n"},
        {Ok("{\"ret\": 0, \"msg\": \"\", \"data\": null}"), 0, L"打印成功", "null\n"},
        {Ok("{\"ret\": 5, \"msg\": \"x\"}"), 5, L"x", "kept"},
        {Ok("{\"ret\": -3, \"msg\": \"标签不存在\", \"data\": 1}"), -3, L"标签不存在", "kept"},
        {Ok("{\"ret\": 0, \"msg\": \"\"}"), -23, L"打印失败：响应格式不正确！", "kept"},
        {Ok("null"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("[1, 2]"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("\"text\""), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("{\"msg\": \"m\", \"data\": 1}"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("{\"ret\": 0, \"data\": 1}"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("{\"ret\": \"0\", \"msg\": \"\", \"data\": 1}"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("{\"ret\": 0.0, \"msg\": \"\", \"data\": 1}"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("{\"ret\": 4294967296, \"msg\": \"\"}"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok("{\"ret\": 0, \"msg\": 1, \"data\": 1}"), -22, L"打印失败：JSON格式不正确！", "kept"},
        {Ok(""), -21, L"打印失败：JSON解析失败！", "kept"},
        {Ok("{\"ret\": 0, \"msg\": "), -21, L"打印失败：JSON解析失败！", "kept"},
        {Ok("{\"ret\": 0, \"msg\": \"\", \"data\": 1} trailing"), -21, L"打印失败：JSON解析失败！", "kept"},
        {Ok(deep), -21, L"打印失败：JSON解析失败！", "kept"},
        // Above the reply bound: dropped, not kept in memory. The cloud's
        // text stays; the log says what was too large.
        {Ok("{\"ret\": 0, \"msg\": \"" + std::string(vantik::kDataServiceMaxReplyBytes, 'x') + "\"}"),
         -21, L"打印失败：JSON解析失败！", "kept", L"打印失败：数据接口的响应超过16 MB，已丢弃\r\n"},
        // Cut short by the peer.
        {"HTTP/1.1 200 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"ret\": 0, \"msg\": ", -21,
         L"打印失败：JSON解析失败！", "kept", L"打印失败：数据接口的响应不完整（连接中断，或超过60秒）\r\n"},
        {Ok("{\"ret\": 0, \"msg\": \"\", \"data\": 1}", 404), -507, L"HttpPost失败：请求出错！", "kept"},
        {Ok("{\"ret\": 0, \"msg\": \"\", \"data\": 1}", 302), -507, L"HttpPost失败：请求出错！", "kept"},
        {"garbage\r\n\r\n", -506, L"HttpPost失败：发送数据失败！", "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.substr(0, 80));
        CannedHttpServer server(c.response);
        DataService::Init(L"127.0.0.1", server.Port(), "acme", kKey);
        std::string out = "kept";
        // The first call discards log text from earlier cases, so the later comparison sees only
        // this upload's log.
        testsupport::TakeLogText();
        EXPECT_EQ(Upload("{}", out), c.expected);
        EXPECT_EQ(DataService::m_strLastError, c.text);
        EXPECT_EQ(out, c.page);
        EXPECT_EQ(testsupport::TakeLogText(), c.logged);
    }
}

TEST(DataServiceReply, LargeReplyCostsASmallMultipleOfItsSize)
{
    // Two megabytes each: tiny values, whose tree would cost some fifty times
    // that, and one long text, which is printed.
    std::string tiny = "[0";
    // About a million two-byte elements, 2 << 20 = 2097152 bytes. Their parsed tree would be far
    // larger than the reply, so the service must refuse it (-22). The 2 MiB string of equal length
    // must still print.
    while (tiny.size() < (2u << 20))
        tiny += ",0";
    tiny += "]";
    const std::string picture(2u << 20, 'A');
    struct Case {
        std::string data;
        int expected;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"{\"a\":" + tiny + "}", -22, L"打印失败：响应数据过大！"},
        {"{\"img\":\"" + picture + "\"}", 0, L"打印成功"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 20));
        const std::string reply = Ok("{\"ret\": 0, \"msg\": \"\", \"data\": " + c.data + "}");
        CannedHttpServer server(reply);
        DataService::Init(L"127.0.0.1", server.Port(), "acme", kKey);
        const testsupport::MemoryUse usage = testsupport::MeasureMemory([&] {
            std::string out;
            return Upload("{}", out) == c.expected && DataService::m_strLastError == c.text;
        });
        EXPECT_TRUE(usage.m_bOk);
        // Peak memory is bounded at six times the whole response, headers included.
        EXPECT_LT(usage.m_nPeak, 6 * reply.size());
    }
}

TEST(DataServiceReply, RequestCarriesBoundaryLengthAndSignedTarget)
{
    CannedHttpServer server(Ok("{\"ret\": 0, \"msg\": \"\", \"data\": {}}"));
    DataService::Init(L"127.0.0.1", server.Port(), "acme", kKey);
    std::string out;
    ASSERT_EQ(Upload("{\"p\":1}", out), 0);
    const std::string request = server.Request();
    std::smatch m;
    // The request line must hold the signed target with a 10-character nonce, a decimal timestamp
    // and 32 uppercase hex digits. The captures are reused below to recompute the signature over
    // the body exactly as it was sent.
    ASSERT_TRUE(std::regex_search(
        request, m,
        std::regex("^POST (/DataService\\.ashx\\?access_token=acme&method=PrintLabel&nonce=(\\w{10})"
                   "&timestamp=(\\d+)&signature=([0-9A-F]{32})) HTTP/1\\.1\r\n")))
        << request.substr(0, 200);
    const std::size_t head = request.find("\r\n\r\n");
    const std::string body = request.substr(head + 4);
    EXPECT_EQ(m[4].str(), DataService::MakeSignature(m[2].str(), m[3].str(), body.data(), body.size()));
    std::smatch b;
    // The boundary is a fixed prefix followed by an optional '-' and digits, and is captured so
    // the part layout can be checked.
    ASSERT_TRUE(std::regex_search(request, b,
                                  std::regex("\r\nContent-Type: multipart/form-data; boundary="
                                             "(----------ei4Ij5I5Ef1gL6KM7Ef1ch2ae0ei4-?\\d+)\r\n")));
    const std::string boundary = b[1].str();
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nUser-Agent: User-Agent\r\n"), std::string::npos);
    // No Expect header, so the body goes out with the headers instead of waiting for a 100
    // Continue.
    EXPECT_EQ(request.find("Expect:"), std::string::npos);
    // The FUniqueKey part runs straight into the FPrintData part.
    EXPECT_NE(body.find("name=\"FUniqueKey\"\r\n\r\n0\r\n--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"FPrintData\"; filename=\"C:\\1.json\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\n{\"p\":1}\r\n--" + boundary + "--\r\n"),
              std::string::npos);
    // The body must start with the FLabelID part, and the FPrintData file part must be the last
    // one before the closing boundary.
    EXPECT_EQ(body.rfind("--" + boundary + "\r\nContent-Disposition: form-data; name=\"FLabelID\"\r\n\r\nL1\r\n", 0), 0u);
}

TEST(DataServiceReply, TransferFailures)
{
    // A port nobody listens on: the request cannot be sent.
    const uint16_t closedPort = testsupport::ClosedLoopbackPort();

    struct Case {
        const wchar_t* host;
        uint16_t port;
        const char* token;
        int expected;
    };
    // An empty host or a host holding a path fails before connecting (-502). Tokens with a blank
    // or CRLF still reach the connect step (-506), so they were encoded into a valid request line.
    const Case cases[] = {
        {L"127.0.0.1", closedPort, "acme", -506},
        {L"", closedPort, "acme", -502},
        {L"127.0.0.1/x", closedPort, "acme", -502},
        // Nothing from the configuration splits the request line: it is encoded.
        {L"127.0.0.1", closedPort, "ac me", -506},
        {L"127.0.0.1", closedPort, "acme\r\nX-Injected: 1", -506},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        DataService::Init(c.host, c.port, c.token, kKey);
        std::string out = "kept";
        EXPECT_EQ(Upload("{}", out), c.expected);
        EXPECT_EQ(out, "kept");
    }
    std::vector<char> reply;
    // A header line without a colon is refused (-504). A body length one past
    // kDataServiceMaxRequestBytes is refused (-505) on the length alone, even with a null body
    // pointer.
    EXPECT_EQ(vantik::HttpPostRaw(L"127.0.0.1", closedPort, L"/x", "no colon", "", 0, reply), -504);
    EXPECT_EQ(vantik::HttpPostRaw(L"127.0.0.1", closedPort, L"/x", "A: b\r\nC: d", nullptr,
                                  vantik::kDataServiceMaxRequestBytes + 1, reply),
              -505);
}

// Once its abort is set, a request gives up at once, whether its connection
// does not come (the server's queue of connections is full) or its answer
// does not (the server took the request and says nothing).
TEST(DataServiceReply, AnAbortEndsTheConnectAndTheWait)
{
    uint16_t fullPort = 0;
    // A backlog of 0 leaves room for the single filler connection. The next SYN is dropped, so
    // that connect hangs instead of failing.
    const int full = testsupport::ListenLoopback(fullPort, 0);
    ASSERT_GE(full, 0);
    // One connection fills the queue; the kernel drops the next one's SYN.
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(fullPort);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    uint16_t silentPort = 0;
    // This listener never accepts or reads, so a request sent to it gets no answer.
    const int silent = testsupport::ListenLoopback(silentPort, 8);
    ASSERT_GE(silent, 0);

    const struct {
        const char* name;
        uint16_t port;
    } cases[] = {
        {"a connection that does not come", fullPort},
        {"an answer that does not come", silentPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> abort{false};
        vantik::DataConnection connection(&abort);
        // Sets the abort after 300 ms, while Post is still waiting for the connect or the answer.
        std::thread stop([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            abort = true;
        });
        std::vector<char> reply;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(connection.Post(L"127.0.0.1", c.port, L"/x", "", "{}", 2, reply, nullptr, 30, 30), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        stop.join();
        EXPECT_TRUE(connection.Aborted());
        // The limit is far below the timeouts passed to Post, so a pass shows the abort ended the
        // wait and no timeout did.
        EXPECT_LT(took, std::chrono::seconds(10));
        // An abort once set ends the next request before it starts.
        EXPECT_NE(connection.Post(L"127.0.0.1", silentPort, L"/x", "", "{}", 2, reply, nullptr, 30, 30), 0);
        EXPECT_TRUE(connection.Aborted());
    }
    ::close(filler);
    ::close(full);
    ::close(silent);
}

TEST(DataServiceReply, ReplyCutAfterItsStatusIsToldApart)
{
    struct Case {
        std::string response;
        std::string body;
        bool cutShort;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}", "{\"a\":1}", false},
        // The peer closes after 6 of 100 promised bytes.
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"ret\"", "{\"ret\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CannedHttpServer server(c.response);
        std::vector<char> reply;
        vantik::HttpPostOutcome ended;
        // Preset to the opposite of the expected value, so a match proves HttpPostRaw wrote the
        // flag.
        ended.cutShort = !c.cutShort;
        // Returns 0 even when the body is cut short; the caller tells the cases apart only through
        // cutShort, and the reply holds the 6 bytes that came.
        EXPECT_EQ(vantik::HttpPostRaw(L"127.0.0.1", server.Port(), L"/x", "", "", 0, reply, &ended), 0);
        EXPECT_EQ(std::string(reply.begin(), reply.end()), c.body);
        EXPECT_EQ(ended.cutShort, c.cutShort);
    }
}

TEST(DataServiceReply, EachThreadReadsItsOwnOutcome)
{
    CannedHttpServer server(Ok("{\"ret\": 9, \"msg\": \"mine\"}"));
    DataService::Init(L"127.0.0.1", server.Port(), "acme", kKey);
    // One thread's uploads are refused by the server while the other's fail
    // before sending; neither may read the other's text.
    bool same[2] = {true, true};
    // The first thread's uploads get the server's own msg; the second thread's malformed target
    // fails before sending. Each thread must keep reading its own text while the other keeps
    // overwriting its own.
    const wchar_t* expected[2] = {L"mine", L"HttpPost失败：HttpOpenRequest失败！"};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([t, &same, &expected] {
            std::string out;
            std::vector<char> reply;
            for (int i = 0; i < 20; ++i) {
                if (t == 0)
                    Upload("{}", out);
                else
                    DataService::HttpPost(L"bad target", "", "", 0, reply);
                // Each slot is written only by its own thread and read after the joins.
                same[t] = same[t] && DataService::m_strLastError == expected[t];
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
}

}  // namespace
