#include "tool/ui/LoginTest.h"

#include "label/Encoding.h"
#include "label/JsonRead.h"
#include "service/DataService.h"
#include "service/JsonText.h"
#include "service/Md5.h"
#include "service/RequestSignature.h"
#include "service/Startup.h"

#include <json/value.h>

#include <mutex>

namespace {

constexpr char kLoginPath[] = "/Login.ashx";
constexpr long kLoginConnectTimeoutSeconds = 20;

std::mutex g_serverLock;
std::wstring g_strLoginHost = g_strServerHost;
uint16_t g_nLoginPort = kDataServicePort;
long g_nLoginTimeoutSeconds = kLoginTestTimeoutSeconds;

}  // namespace

void SetLoginTestServer(const std::wstring& host, uint16_t port, long timeoutSeconds)
{
    std::lock_guard<std::mutex> lock(g_serverLock);
    g_strLoginHost = host;
    g_nLoginPort = port;
    g_nLoginTimeoutSeconds = timeoutSeconds;
}

std::string MakeLoginBody(const std::string& appid, const std::string& appkey, int64_t now)
{
    const std::string key = Md5(appkey).HexDigest();
    const std::string nonce = vantik::DataService::MakeNonce(now);
    const std::string timestamp = std::to_string(now);
    const std::string signature =
        SignRequest(key, {kLoginPath, "appid", appid, "nonce", nonce, "timestamp", timestamp});
    return "appid=" + appid + "&nonce=" + nonce + "&timestamp=" + timestamp +
           "&signature=" + signature;
}

std::wstring LoginReplyText(int postResult, const std::vector<char>& reply, bool& passed)
{
    passed = false;
    if (postResult == -507)
        return L"服务器内部异常";
    if (postResult != 0)
        return L"网络异常！";
    if (reply.empty())
        return L"测试未通过";

    Json::Value root;
    const bool parsed = ParseJsonText(reply.data(), reply.size(), root);
    const Json::Value* ret = parsed ? vantik::JsonMember(root, "ret") : nullptr;
    if (!ret)
        return L"测试未通过";
    if (vantik::IsJsonInt(*ret) && ret->asInt() == 0) {
        passed = true;
        return L"测试通过";
    }
    const Json::Value* msg = vantik::JsonMember(root, "msg");
    if (msg && msg->isString())
        return Utf8ToWide(msg->asString());
    return L"测试未通过";
}

int SendLoginRequest(const std::string& body, std::wstring& message)
{
    std::wstring host;
    uint16_t port = 0;
    long timeoutSeconds = 0;
    {
        std::lock_guard<std::mutex> lock(g_serverLock);
        host = g_strLoginHost;
        port = g_nLoginPort;
        timeoutSeconds = g_nLoginTimeoutSeconds;
    }
    std::vector<char> reply;
    vantik::HttpPostOutcome ended;
    int result = vantik::HttpPostRaw(host, port, L"/Login.ashx", "Content-Type: application/x-www-form-urlencoded",
                                     body.data(), body.size(), reply, &ended, kLoginConnectTimeoutSeconds,
                                     timeoutSeconds);
    if (ended.timedOut) {
        // Said as such: a "network failure" would send the user looking for a cable.
        message = L"服务器在 " + std::to_wstring(timeoutSeconds) + L" 秒内没有应答，测试未完成。";
        return 0;
    }
    if (ended.cutShort)
        result = -506;  // a read failure is a network failure here, whatever came before it
    bool passed = false;
    message = LoginReplyText(result, reply, passed);
    return passed ? 1 : 0;
}
