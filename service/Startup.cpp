#include "service/Startup.h"

#include "graphics/EmbeddedFont.h"
#include "graphics/FontFace.h"
#include "label/Encoding.h"
#include "platform/IniFile.h"
#include "platform/ProgramPath.h"
#include "platform/ServiceControl.h"
#include "service/AddressService.h"
#include "service/DataService.h"
#include "service/Log.h"
#include "service/LoginMessage.h"
#include "service/MachineGuid.h"
#include "service/Md5.h"
#include "service/PrintParams.h"
#include "service/PrintThread.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>

const wchar_t g_strServerHost[] = L"" VELMORA_SERVER_HOST;
std::wstring g_strIniPath;
std::string g_strAccount;
std::string g_strPasswordMd5;
std::wstring g_strMachineId;
std::vector<unsigned char> g_FontData;
std::atomic<bool> g_bRunning{false};
std::atomic<int> g_nInterval{10};
std::atomic<uint16_t> g_nDataServicePort{kDataServicePort};

namespace {

constexpr char kServerSection[] = "Server";

std::string IniText(const platform::IniDocument& config, const std::string& section, const char* key)
{
    std::string value;
    if (config.ReadString(section, key, value) != platform::kIniOk)
        value.clear();
    return value;
}

// The port object a section describes, with its "printers" entry type; null
// for a section that is not enabled or whose type is none of the four.
std::unique_ptr<CPrintParams> MakePort(const platform::IniDocument& config, const std::string& section,
                                       std::string& type)
{
    if (config.ReadInt(section, "Enable", 0) != 1)
        return nullptr;
    const std::string configured = IniText(config, section, "Type");
    static const char* const kTypes[] = {"LPT", "USB", "COM", "LOCAL"};
    type.clear();
    for (const char* known : kTypes) {
        if (configured.size() == std::char_traits<char>::length(known)
            && std::equal(configured.begin(), configured.end(), known, [](char a, char b) {
                   return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
               })) {
            type = known;
            break;
        }
    }
    const std::wstring name = Utf8ToWide(section);
    auto integer = [&](const char* key, int def) {
        return static_cast<uint32_t>(config.ReadInt(section, key, def));
    };
    if (type == "LPT")
        return std::make_unique<CParamLPT>(name);
    if (type == "USB")
        return std::make_unique<CParamUSB>(Utf8ToWide(IniText(config, section, "Path")));
    if (type == "COM")
        return std::make_unique<CParamCOM>(name, integer("Rate", 9600),
                                           static_cast<uint8_t>(integer("ByteSize", 8)),
                                           static_cast<uint8_t>(integer("Parity", 0)),
                                           static_cast<uint8_t>(integer("StopBits", 0)));
    if (type == "LOCAL")
        return std::make_unique<CParamPrinter>(name, integer("LangSet", 0), integer("AutoAdaptive", 0),
                                               integer("SingleColor", 0));
    return nullptr;
}

const wchar_t* FileKindText(unsigned kind)
{
    switch (kind) {
    case S_IFIFO:
        return L"命名管道(FIFO)";
    case S_IFSOCK:
        return L"套接字";
    case S_IFCHR:
        return L"字符设备";
    case S_IFBLK:
        return L"块设备";
    default:
        return L"特殊文件";
    }
}

// A [Server] value that start-up cannot do without; when it is missing or
// empty the error log says so with the file, the section and the key.
bool RequiredSetting(const platform::IniDocument& config, const std::wstring& shownPath, const wchar_t* key,
                     const wchar_t* missing, std::string& value)
{
    const int read = config.ReadString(kServerSection, WideToUtf8(key), value);
    if (read == platform::kIniOk && !value.empty())
        return true;
    const wchar_t* format = !config.HasSection(kServerSection)
                                ? L"%s: 配置文件 %s 中没有 [Server] 节（须在其中设置 %s）\r\n"
                            : read == platform::kIniOk ? L"%s: 配置文件 %s 的 [Server] 节中 %s 为空\r\n"
                                                       : L"%s: 配置文件 %s 的 [Server] 节中没有 %s\r\n";
    WriteErrorLog(format, missing, shownPath.c_str(), key);
    return false;
}

}  // namespace

std::wstring ConfigurationFaultText(const platform::IniFileCheck& check)
{
    const std::wstring saveAs = L"，请存为UTF-8或带字节序标记的UTF-16LE";
    const std::wstring line = L"第" + std::to_wstring(check.line) + L"行";
    switch (check.fault) {
    case platform::IniFault::TooLarge:
        return L"文件超过" + std::to_wstring(platform::kIniMaxFileSize >> 20) + L" MB";
    case platform::IniFault::NotRegular:
        return std::wstring(L"不是普通文件，而是") + FileKindText(check.kind);
    case platform::IniFault::Utf16BigEndian:
        return L"UTF-16大端序的文件不能读取" + saveAs;
    case platform::IniFault::Utf16WithoutBom:
        return L"没有字节序标记的UTF-16文件不能读取" + saveAs;
    case platform::IniFault::NotText:
        return L"文件含有NUL字节，不是文本";
    case platform::IniFault::BadUtf16:
        return L"文件有UTF-16LE的字节序标记，" + line + L"却不是UTF-16LE";
    case platform::IniFault::BadUtf8:
        return line + L"不是UTF-8文本（可能是GBK等其他编码）" + saveAs;
    case platform::IniFault::None:
    case platform::IniFault::System:
        break;
    }
    return Utf8ToWide(std::strerror(check.error));
}

bool ReadConfiguration(const std::wstring& iniPath, platform::IniDocument& config, ServerSettings& settings)
{
    const std::wstring shown = LogSafeText(iniPath);
    platform::IniFileCheck check;
    const int loaded = config.Load(WideToUtf8(iniPath), &check);
    if (loaded == platform::kIniNotFound) {
        WriteErrorLog(L"错误: 配置文件不存在: %s\r\n", shown.c_str());
        return false;
    }
    if (loaded != platform::kIniOk && check.fault == platform::IniFault::System && check.error == EISDIR) {
        WriteErrorLog(L"错误: 配置文件不存在: %s 是文件夹\r\n", shown.c_str());
        return false;
    }
    if (loaded != platform::kIniOk) {
        WriteErrorLog(L"错误: 配置文件无法读取: %s: %s\r\n", shown.c_str(), ConfigurationFaultText(check).c_str());
        return false;
    }
    settings.m_nLogLevel = config.ReadInt(kServerSection, "LogLevel", 5);
    settings.m_nInterval = config.ReadInt(kServerSection, "Interval", 10);
    return RequiredSetting(config, shown, L"ServiceName", L"错误: 本地服务名称不能为空", settings.m_strServiceName)
           && RequiredSetting(config, shown, L"Account", L"错误: 登录账号不能为空", settings.m_strAccount)
           && RequiredSetting(config, shown, L"Password", L"错误: 登录密码不能为空", settings.m_strPassword);
}

std::vector<LoginPrinter> BuildPrinterTable(const platform::IniDocument& config, CPrintParamsMap& table)
{
    std::vector<LoginPrinter> printers;
    for (const std::string& section : config.SectionNames()) {
        std::string type;
        std::unique_ptr<CPrintParams> port = MakePort(config, section, type);
        if (!port)
            continue;
        // A name the table holds already is announced once.
        if (!table.Add(Utf8ToWide(section), std::move(port)))
            continue;
        printers.push_back({type, section, IniText(config, section, "Name")});
    }
    return printers;
}

bool LoadFontResource()
{
    // The face reads these bytes for the life of the process, so they are
    // copied once and never replaced.
    static std::mutex s_lock;
    std::lock_guard<std::mutex> lock(s_lock);
    if (g_FontData.empty()) {
        const std::span<const uint8_t> font = PathLib::EmbeddedFontBytes();
        g_FontData.assign(font.begin(), font.end());
    }
    if (g_FontData.empty())
        return false;
    return PathLib::InitFontFace(g_FontData.data(), g_FontData.size());
}

bool RunService()
{
    return RunService(g_strExeDir.empty() ? Utf8ToWide(platform::CurrentProgramDirectory()) : g_strExeDir,
                      g_nDataServicePort);
}

bool RunService(const std::wstring& exeDir, uint16_t dataPort)
{
    // The error log lies beside the program, so its directory comes first.
    g_strExeDir = exeDir;
    if (!LoadFontResource()) {
        WriteErrorLog(L"错误：加载字体失败\r\n");
        return false;
    }

    const std::wstring iniPath = g_strExeDir + L"/" + g_szServiceName + L".ini";
    // The file is read once; every value below comes from this reading.
    platform::IniDocument config;
    ServerSettings settings;
    if (!ReadConfiguration(iniPath, config, settings))
        return false;
    g_strIniPath = iniPath;
    g_nLogLevel = settings.m_nLogLevel;
    g_nInterval = settings.m_nInterval;
    const int machineResult = GetMachineGuid(g_strMachineId);
    if (machineResult != 0) {
        WriteErrorLog(L"错误: 获取本机机器码失败%d\r\n", machineResult);
        return false;
    }
    g_strAccount = settings.m_strAccount;
    g_strPasswordMd5 = Md5(settings.m_strPassword).HexDigest();

    vantik::DataService::Init(g_strServerHost, dataPort, g_strAccount, g_strPasswordMd5);

    const std::vector<LoginPrinter> printers = BuildPrinterTable(config, g_PrintParamsMap);
    g_strLoginMessage = BuildLoginMessage(WideToUtf8(g_strMachineId), settings.m_strServiceName, g_strAccount,
                                          g_strPasswordMd5, printers);

    // A service that runs again in one process (tests) prints again.
    g_bPrintStopping = false;
    g_bPrintAborted = false;
    g_bRunning = true;
    try {
        std::thread(AddressServiceThread).detach();
    } catch (const std::system_error&) {
        g_bRunning = false;
        WriteErrorLog(L"错误: 启动地址服务线程失败\r\n");
        return false;
    }
    platform::NotifyServiceReady();

    while (g_bRunning) {
        FlushLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    // The commands in progress end first, their remaining pages reported to
    // the cloud as not printed; the log then says what they left undone,
    // whatever the log level.
    WriteLogFormatAlways(L"收到停止请求，服务停止。\r\n");
    StopPrinting();
    LogUnfinishedPrints();
    FlushLog();
    return true;
}
