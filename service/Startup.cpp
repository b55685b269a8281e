#include "service/Startup.h"

#include "graphics/EmbeddedFont.h"
#include "graphics/FontFace.h"
#include "label/Encoding.h"
#include "platform/FolderLock.h"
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
#include <climits>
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

// The whole numbers an integer setting is meant to hold, and what the
// service makes of the value it reads.
struct IntSetting {
    const char* m_szKey;
    int m_nDefault;
    int m_nMin = INT_MIN;
    int m_nMax = INT_MAX;
    std::span<const uint32_t> m_values = {};  // when given, the only values meant
    int (*m_pfnUsed)(int read) = nullptr;     // what is used of the value read; itself when null
    const wchar_t* (*m_pfnEffect)(int used) = nullptr;  // what that does, where the number does not say
};

std::wstring RangeText(const IntSetting& setting)
{
    if (!setting.m_values.empty()) {
        std::wstring text = L"不是";
        for (std::size_t i = 0; i < setting.m_values.size(); ++i)
            text += (i ? L"、" : L"") + std::to_wstring(setting.m_values[i]);
        return text + L"之一";
    }
    if (setting.m_nMin == INT_MIN && setting.m_nMax == INT_MAX)
        return L"不是整数";
    return L"不是" + std::to_wstring(setting.m_nMin) + L"到" + std::to_wstring(setting.m_nMax) + L"的整数";
}

bool Meant(const IntSetting& setting, int value)
{
    if (!setting.m_values.empty())
        return std::find(setting.m_values.begin(), setting.m_values.end(), static_cast<uint32_t>(value))
               != setting.m_values.end();
    return value >= setting.m_nMin && value <= setting.m_nMax;
}

// Reads the setting as integers have always been read, and says at start-up
// when the file holds something else than a whole number it is meant to
// hold, with what is used: "abc" read as 0 is no level anyone chose.
int ReadIntSetting(const platform::IniDocument& config, const std::string& section, const IntSetting& setting)
{
    std::string value;
    if (config.ReadString(section, setting.m_szKey, value) != platform::kIniOk)
        return setting.m_nDefault;
    const int read = platform::IniIntValue(value);
    if (platform::IniIsWholeNumber(value) && Meant(setting, read))
        return read;
    const int used = setting.m_pfnUsed ? setting.m_pfnUsed(read) : read;
    WriteErrorLog(L"警告: 配置文件 %s 的 [%s] 节中 %s=%s %s，按 %d 使用%s\r\n",
                  LogSafeText(Utf8ToWide(config.Path())).c_str(), LogSafeText(Utf8ToWide(section)).c_str(),
                  Utf8ToWide(setting.m_szKey).c_str(), LogSafeText(Utf8ToWide(value)).c_str(),
                  RangeText(setting).c_str(), used, setting.m_pfnEffect ? setting.m_pfnEffect(used) : L"");
    return read;
}

int AsByte(int read) { return static_cast<uint8_t>(read); }
int AsInterval(int read) { return std::clamp(read, 0, kMaxPrintIntervalMs); }
// Only 1 enables a section.
const wchar_t* EnableEffect(int used) { return used == 1 ? L"，启用" : L"，不启用"; }

const IntSetting kLogLevel{"LogLevel", 5};
const IntSetting kInterval{"Interval", 10, 0, kMaxPrintIntervalMs, {}, AsInterval};
const IntSetting kEnable{"Enable", 0, 0, 1, {}, nullptr, EnableEffect};
const IntSetting kRate{"Rate", 9600, INT_MIN, INT_MAX, kComRates};
const IntSetting kByteSize{"ByteSize", 8, 5, 8, {}, AsByte};
const IntSetting kParity{"Parity", 0, 0, 4, {}, AsByte};
const IntSetting kStopBits{"StopBits", 0, 0, 2, {}, AsByte};
const IntSetting kLangSet{"LangSet", 0, 0, 1};
const IntSetting kAutoAdaptive{"AutoAdaptive", 0, 0, 1};
const IntSetting kSingleColor{"SingleColor", 0, 0, 1};

// The port object a section describes, with its "printers" entry type; null
// for a section that is not enabled or whose type is none of the four.
std::unique_ptr<CPrintParams> MakePort(const platform::IniDocument& config, const std::string& section,
                                       std::string& type)
{
    if (ReadIntSetting(config, section, kEnable) != 1)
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
    auto integer = [&](const IntSetting& setting) {
        return static_cast<uint32_t>(ReadIntSetting(config, section, setting));
    };
    if (type == "LPT")
        return std::make_unique<CParamLPT>(name);
    if (type == "USB")
        return std::make_unique<CParamUSB>(Utf8ToWide(IniText(config, section, "Path")));
    if (type == "COM") {
        const uint32_t rate = integer(kRate);
        const auto byteSize = static_cast<uint8_t>(integer(kByteSize));
        const auto parity = static_cast<uint8_t>(integer(kParity));
        const auto stopBits = static_cast<uint8_t>(integer(kStopBits));
        return std::make_unique<CParamCOM>(name, rate, byteSize, parity, stopBits);
    }
    if (type == "LOCAL") {
        const uint32_t langSet = integer(kLangSet);
        const uint32_t autoAdaptive = integer(kAutoAdaptive);
        const uint32_t singleColor = integer(kSingleColor);
        return std::make_unique<CParamPrinter>(name, langSet, autoAdaptive, singleColor);
    }
    return nullptr;
}

const wchar_t* FileKindText(unsigned kind)
{
    switch (kind) {
    case S_IFIFO:
        return L"命名管道（FIFO）";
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

// "1、6": the lines of a section's headers.
std::wstring LineList(const std::vector<std::size_t>& lines)
{
    std::wstring text;
    for (std::size_t line : lines)
        text += (text.empty() ? L"" : L"、") + std::to_wstring(line);
    return text;
}

// A section whose name stands more than once is read from its first place
// only; what the others hold would be lost without a word.
void TellDuplicateSections(const platform::IniDocument& config, const std::wstring& shownPath)
{
    for (const std::string& section : config.SectionNames()) {
        const std::vector<std::size_t> lines = config.SectionLines(section);
        if (lines.size() > 1)
            WriteErrorLog(L"警告: 配置文件 %s 中有%d个 [%s] 节（第%s行），只读第一个\r\n", shownPath.c_str(),
                          static_cast<int>(lines.size()), LogSafeText(Utf8ToWide(section)).c_str(),
                          LineList(lines).c_str());
    }
}

// A [Server] value that start-up cannot do without; when it is missing or
// empty the error log says so with the file, the section and the key, and
// with the [Server] sections that are not read.
bool RequiredSetting(const platform::IniDocument& config, const std::wstring& shownPath, const wchar_t* key,
                     const wchar_t* missing, std::string& value)
{
    const int read = config.ReadString(kServerSection, WideToUtf8(key), value);
    if (read == platform::kIniOk && !value.empty())
        return true;
    const std::vector<std::size_t> lines = config.SectionLines(kServerSection);
    std::wstring unread;
    if (lines.size() > 1)
        unread = L"（第" + LineList(std::vector<std::size_t>(lines.begin() + 1, lines.end()))
                 + L"行的 [Server] 节是重复的，不读）";
    const wchar_t* format = lines.empty()             ? L"%s: 配置文件 %s 中没有 [Server] 节（须在其中设置 %s）%s\r\n"
                            : read == platform::kIniOk ? L"%s: 配置文件 %s 的 [Server] 节中 %s 为空%s\r\n"
                                                       : L"%s: 配置文件 %s 的 [Server] 节中没有 %s%s\r\n";
    WriteErrorLog(format, missing, shownPath.c_str(), key, unread.c_str());
    return false;
}

// One service per program folder: two would log in with the same machine id,
// write the same daily log and print the same commands. False, with the error
// log saying which process runs, when another holds the folder.
bool TakeFolder(const std::wstring& exeDir)
{
    pid_t holder = 0;
    const std::wstring shown = LogSafeText(exeDir);
    switch (platform::LockFolderForLife(WideToUtf8(exeDir), holder)) {
    case platform::FolderLockResult::Taken:
        return true;
    case platform::FolderLockResult::Held:
        if (holder > 0)
            WriteErrorLog(L"错误: 服务已在运行: 文件夹 %s 中的 Velmorad 已由进程 %d 运行，同一文件夹只能运行一个服务\r\n",
                          shown.c_str(), static_cast<int>(holder));
        else
            WriteErrorLog(L"错误: 服务已在运行: 文件夹 %s 中的 Velmorad 已由另一个进程运行，同一文件夹只能运行一个服务\r\n",
                          shown.c_str());
        return false;
    case platform::FolderLockResult::Failed:
        break;
    }
    // A folder that cannot be locked (a file system without locks) does not
    // keep the service from running, but the operator learns of it.
    const int why = errno;
    WriteErrorLog(L"警告: 无法锁定文件夹 %s: %s，不能确保同一文件夹只运行一个服务\r\n", shown.c_str(),
                  Utf8ToWide(std::strerror(why)).c_str());
    return true;
}

}  // namespace

std::wstring ConfigurationFaultText(const platform::IniFileCheck& check)
{
    const std::wstring saveAs = L"，请将文件另存为UTF-8编码";
    const std::wstring line = L"第" + std::to_wstring(check.line) + L"行";
    switch (check.fault) {
    case platform::IniFault::TooLarge:
        return L"文件超过" + std::to_wstring(platform::kIniMaxFileSize >> 20) + L" MB";
    case platform::IniFault::NotRegular:
        return std::wstring(L"不是普通文件，而是") + FileKindText(check.kind);
    case platform::IniFault::Utf16BigEndian:
        return L"文件是UTF-16BE编码，不能读取" + saveAs;
    case platform::IniFault::Utf16WithoutBom:
        return L"文件是没有BOM的UTF-16编码，不能读取" + saveAs;
    case platform::IniFault::Utf32:
        return L"文件是UTF-32编码，不能读取" + saveAs;
    case platform::IniFault::NotText:
        return L"文件含有NUL字节，不是文本";
    case platform::IniFault::NulCharacter:
        return line + L"含有NUL字符，不是文本";
    case platform::IniFault::BadUtf16:
        return L"文件开头标明是UTF-16LE编码，" + line + L"却不是UTF-16LE文字" + saveAs;
    case platform::IniFault::BadUtf8:
        return line + L"不是UTF-8文字，可能是GBK等编码" + saveAs;
    case platform::IniFault::LoneCr:
        return line + L"有单独的CR字符：只用CR作行尾会把多行读成一行，请将文件另存为CRLF或LF行尾";
    case platform::IniFault::DanglingLink:
        return L"它是指向 " + LogSafeText(Utf8ToWide(check.target)) + L" 的符号链接，而链接的目标不存在";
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
    if (loaded != platform::kIniOk && check.fault == platform::IniFault::DanglingLink) {
        WriteErrorLog(L"错误: 配置文件不存在: %s: %s\r\n", shown.c_str(), ConfigurationFaultText(check).c_str());
        return false;
    }
    if (loaded != platform::kIniOk) {
        WriteErrorLog(L"错误: 配置文件无法读取: %s: %s\r\n", shown.c_str(), ConfigurationFaultText(check).c_str());
        return false;
    }
    TellDuplicateSections(config, shown);
    settings.m_nLogLevel = ReadIntSetting(config, kServerSection, kLogLevel);
    settings.m_nInterval = ReadIntSetting(config, kServerSection, kInterval);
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
    if (!TakeFolder(exeDir))
        return false;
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
