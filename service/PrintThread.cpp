#include "service/PrintThread.h"

#include "label/Encoding.h"
#include "label/JsonWrite.h"
#include "service/Log.h"
#include "service/Socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<PrintCommandExecutor> g_pfnExecutor{nullptr};
std::atomic<int> g_nPrintThreads{0};

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool Execute(const std::string& command, PrintResult& result)
{
    const PrintCommandExecutor executor = g_pfnExecutor.load();
    return executor ? executor(command, result) : ExecutePrintCommand(command, result);
}

void PrintThreadMain(std::unique_ptr<PrintJob> job)
{
    // An exception leaving a thread would end the whole service.
    try {
        PrintThreadProc(std::move(job));
    } catch (...) {
    }
    --g_nPrintThreads;
}

}  // namespace

void SetPrintCommandExecutor(PrintCommandExecutor executor)
{
    g_pfnExecutor = executor;
}

int RunningPrintThreads()
{
    return g_nPrintThreads.load();
}

bool StartPrintThread(std::unique_ptr<PrintJob> job)
{
    ++g_nPrintThreads;
    try {
        std::thread(PrintThreadMain, std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
        --g_nPrintThreads;
        WriteLog(0, L"打印失败: 创建打印线程失败\r\n");
        return false;
    }
}

unsigned int PrintThreadProc(std::unique_ptr<PrintJob> job)
{
    if (!job)
        return 0;
    const Clock::time_point start = Clock::now();
    WriteLog(0, L"打印线程已启动\r\n");

    int socket = ConnectTcp(job->m_strServerIp, job->m_nPort);
    if (socket == kSocketNotCreated) {
        WriteLog(0, L"打印失败: 创建Socket失败\r\n");
        return 0;
    }
    if (socket < 0) {
        WriteLog(0, L"打印失败: 连接服务器失败\r\n");
        return 0;
    }

    Json::Value token(Json::objectValue);
    token["token"] = job->m_strToken;
    const std::string tokenText = vantik::StyledJson(token);
    // The string's own terminator is the message's NUL.
    if (!SendAll(socket, tokenText.c_str(), static_cast<std::ptrdiff_t>(tokenText.size()) + 1)) {
        CloseSocket(socket);
        WriteLog(0, L"打印失败: 发送通道令牌失败\r\n");
        return 0;
    }

    std::string command;
    if (!ReceiveUntilNul(socket, command)) {
        CloseSocket(socket);
        WriteLog(0, L"打印失败: 接收数据包失败\r\n");
        return 0;
    }
    WriteLogFormat(0, L"打印数据接收完成，共%d字节。开始执行打印...\r\n",
                   static_cast<int>(command.size()));

    PrintResult result;
    bool bExecuted = false;
    try {
        bExecuted = Execute(command, result);
    } catch (const std::exception& error) {
        // Nothing that goes wrong with one command may end the service.
        bExecuted = false;
        result.m_strMsg = Utf8ToWide(error.what());
    } catch (...) {
        bExecuted = false;
        result.m_strMsg.clear();
    }
    if (!bExecuted) {
        CloseSocket(socket);
        WriteLogFormat(0, L"打印失败: %s\r\n耗时%I64d毫秒\r\n", result.m_strMsg.c_str(),
                       MillisecondsSince(start));
        return 0;
    }

    WriteLogFormat(0, L"打印完成: %s\r\n耗时%I64d毫秒\r\n", result.m_strMsg.c_str(),
                   MillisecondsSince(start));
    const std::string reply = BuildReply(result);
    const bool bSent = SendAll(socket, reply.c_str(), static_cast<std::ptrdiff_t>(reply.size()) + 1);
    if (!bSent)
        WriteLog(0, L"打印失败: 发送打印结果失败\r\n");
    CloseSocket(socket);
    return bSent ? 1 : 0;
}

bool ReceiveUntilNul(int socket, std::string& out, int idleTimeoutMs, std::size_t maxBytes)
{
    char buffer[5120];
    std::size_t received = 0;
    Clock::time_point lastChunk = Clock::now();
    for (;;) {
        const long long left = idleTimeoutMs - MillisecondsSince(lastChunk);
        if (left <= 0) {
            WriteLog(5, L"数据通道: 接收打印数据超时\r\n");
            return false;
        }
        pollfd pfd{socket, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            WriteLog(5, L"数据通道: 等待时间通知出错\r\n");
            return false;
        }
        const ssize_t count = recv(socket, buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0) {
            WriteLog(5, L"数据通道: 获取完成端口结果出错\r\n");
            return false;
        }
        const char* nul = static_cast<const char*>(std::memchr(buffer, 0, static_cast<std::size_t>(count)));
        const std::size_t take = nul ? static_cast<std::size_t>(nul - buffer) : static_cast<std::size_t>(count);
        if (received + take > maxBytes) {
            WriteLog(5, L"数据通道: 打印数据过长\r\n");
            return false;
        }
        out.append(buffer, take);
        received += take;
        if (nul)
            return true;
        lastChunk = Clock::now();
    }
}

std::string BuildReply(const PrintResult& result)
{
    Json::Value reply(Json::objectValue);
    reply["ret"] = result.m_nRet;
    reply["msg"] = WideToUtf8(result.m_strMsg);
    reply["data"] = result.m_data;
    return vantik::StyledJson(reply);
}
