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

#include <sys/stat.h>

#include <algorithm>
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

namespace {

constexpr char kServerSection[] = "Server";

std::string IniText(const std::string& path, const std::string& section, const char* key)
{
    std::string value;
    if (platform::IniReadString(path, section, key, value) != platform::kIniOk)
        value.clear();
    return value;
}

// The port object a section describes, with its "printers" entry type; null
// for a section that is not enabled or whose type is none of the four.
std::unique_ptr<CPrintParams> MakePort(const std::string& ini, const std::string& section,
                                       std::string& type)
{
    if (platform::IniReadInt(ini, section, "Enable", 0) != 1)
        return nullptr;
    const std::string configured = IniText(ini, section, "Type");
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
        return static_cast<uint32_t>(platform::IniReadInt(ini, section, key, def));
    };
    if (type == "LPT")
        return std::make_unique<CParamLPT>(name);
    if (type == "USB")
        return std::make_unique<CParamUSB>(Utf8ToWide(IniText(ini, section, "Path")));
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

// Fills the printer table and returns the "printers" entries, in file order.
std::vector<LoginPrinter> BuildPrinterTable(const std::string& ini, const std::vector<std::string>& sections)
{
    std::vector<LoginPrinter> printers;
    for (const std::string& section : sections) {
        std::string type;
        std::unique_ptr<CPrintParams> port = MakePort(ini, section, type);
        if (!port)
            continue;
        // Announced as the printer table keys it, so that a command naming
        // the announced printer finds it even when the file's bytes were not
        // valid UTF-8; two names that come out alike announce one port.
        const std::wstring name = Utf8ToWide(section);
        if (!g_PrintParamsMap.Add(name, std::move(port)))
            continue;
        printers.push_back({type, WideToUtf8(name), IniText(ini, section, "Name")});
    }
    return printers;
}

// Why the configuration file cannot be read, for the error log.
std::wstring IniFaultText(platform::IniFault fault, int error)
{
    const std::wstring saveAs = L"，请存为UTF-8或带字节序标记的UTF-16LE";
    switch (fault) {
    case platform::IniFault::TooLarge:
        return L"文件超过" + std::to_wstring(platform::kIniMaxFileSize >> 20) + L" MB";
    case platform::IniFault::Utf16BigEndian:
        return L"UTF-16大端序的文件不能读取" + saveAs;
    case platform::IniFault::Utf16WithoutBom:
        return L"没有字节序标记的UTF-16文件不能读取" + saveAs;
    case platform::IniFault::NotText:
        return L"文件含有NUL字节，不是文本";
    case platform::IniFault::BadUtf16:
        return L"文件有UTF-16LE的字节序标记，内容却不是UTF-16LE";
    case platform::IniFault::None:
    case platform::IniFault::System:
        break;
    }
    return Utf8ToWide(std::strerror(error));
}

// The configuration file present and readable; else the error log says why.
bool ConfigurationReadable(const std::wstring& iniPath)
{
    const std::string ini = WideToUtf8(iniPath);
    const std::wstring shown = LogSafeText(iniPath);
    struct stat st {};
    if (::stat(ini.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        WriteErrorLog(L"错误: 配置文件不存在: %s 是文件夹\r\n", shown.c_str());
        return false;
    }
    platform::IniFault fault = platform::IniFault::None;
    int error = 0;
    const int readable = platform::IniCheckFile(ini, fault, error);
    if (readable == platform::kIniNotFound) {
        WriteErrorLog(L"错误: 配置文件不存在: %s\r\n", shown.c_str());
        return false;
    }
    if (readable != platform::kIniOk) {
        WriteErrorLog(L"错误: 配置文件无法读取: %s: %s\r\n", shown.c_str(), IniFaultText(fault, error).c_str());
        return false;
    }
    return true;
}

}  // namespace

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
    return RunService(g_strExeDir.empty() ? Utf8ToWide(platform::CurrentProgramDirectory()) : g_strExeDir);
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
    if (!ConfigurationReadable(iniPath))
        return false;
    const std::string ini = WideToUtf8(iniPath);
    g_strIniPath = iniPath;

    std::vector<std::string> sections;
    platform::IniReadSectionNames(ini, sections);

    g_nLogLevel = platform::IniReadInt(ini, kServerSection, "LogLevel", 5);
    g_nInterval = platform::IniReadInt(ini, kServerSection, "Interval", 10);
    const std::string serviceName = IniText(ini, kServerSection, "ServiceName");
    if (serviceName.empty()) {
        WriteErrorLog(L"错误: 本地服务名称不能为空\r\n");
        return false;
    }
    const std::string account = IniText(ini, kServerSection, "Account");
    if (account.empty()) {
        WriteErrorLog(L"错误: 登录账号不能为空\r\n");
        return false;
    }
    const std::string password = IniText(ini, kServerSection, "Password");
    if (password.empty()) {
        WriteErrorLog(L"错误: 登录密码不能为空\r\n");
        return false;
    }
    const int machineResult = GetMachineGuid(g_strMachineId);
    if (machineResult != 0) {
        WriteErrorLog(L"错误: 获取本机机器码失败%d\r\n", machineResult);
        return false;
    }
    g_strAccount = account;
    g_strPasswordMd5 = Md5(password).HexDigest();

    vantik::DataService::Init(g_strServerHost, dataPort, g_strAccount, g_strPasswordMd5);

    const std::vector<LoginPrinter> printers = BuildPrinterTable(ini, sections);
    g_strLoginMessage = BuildLoginMessage(WideToUtf8(g_strMachineId), serviceName, g_strAccount,
                                          g_strPasswordMd5, printers);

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
    FlushLog();
    return true;
}
