// Start-up's reading of the configuration file, from a file of many printer
// sections: the [Server] values, a port object and a "printers" entry for
// every section, and the login message, all from one reading of the file.
// Beside it, at fewer sections, the same reads each made on the file by
// itself, as start-up once made them: every read costs the whole file. And a
// file of nothing but section headers, as many as the size limit holds.
#include <benchmark/benchmark.h>

#include "platform/IniFile.h"
#include "service/LoginMessage.h"
#include "service/PrintParams.h"
#include "service/Startup.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace {

constexpr int kWholeFile = 0;  // as many sections as the size limit takes

// A configuration of the four section types in turn, each enabled.
std::string Configuration(int sections)
{
    std::string text = "[Server]\r\nServiceName=Front desk\r\nLogLevel=5\r\nInterval=10\r\nAccount=demo\r\n"
                       "Password=demo\r\n";
    for (int i = 0; sections == kWholeFile || i < sections; ++i) {
        const std::string n = std::to_string(i);
        std::string section;
        switch (i % 4) {
        case 0:
            section = "[Shelf-" + n + "]\r\nEnable=1\r\nType=LOCAL\r\nName=货架打印机 " + n +
                      "\r\nLangSet=1\r\nAutoAdaptive=0\r\nSingleColor=0\r\n";
            break;
        case 1:
            section = "[COM" + n + "]\r\nEnable=1\r\nType=COM\r\nName=Scale " + n +
                      "\r\nBacklog=10\r\nRate=9600\r\nByteSize=8\r\nParity=0\r\nStopBits=0\r\n";
            break;
        case 2:
            section = "[USB" + n + "]\r\nEnable=1\r\nType=USB\r\nName=Labels " + n + "\r\nPort=31707\r\nBacklog=10\r\n"
                      "Path=/dev/usb/lp" + n + "\r\n";
            break;
        default:
            section = "[LPT" + n + "]\r\nEnable=1\r\nType=LPT\r\nName=Front " + n +
                      "\r\nBacklog=10\r\nTimeInterval=90\r\n";
            break;
        }
        if (sections == kWholeFile && text.size() + section.size() > platform::kIniMaxFileSize)
            break;
        text += section;
    }
    return text;
}

void BM_StartupConfiguration(benchmark::State& state)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("Velmorad.ini");
    const std::string text = Configuration(static_cast<int>(state.range(0)));
    testsupport::WriteFileBytes(path, text);
    const std::wstring iniPath(path.begin(), path.end());
    std::size_t announced = 0;
    for (auto _ : state) {
        platform::IniDocument config;
        ServerSettings settings;
        CPrintParamsMap table;
        if (!ReadConfiguration(iniPath, config, settings)) {
            state.SkipWithError("the configuration does not read");
            break;
        }
        const std::vector<LoginPrinter> printers = BuildPrinterTable(config, table);
        const std::string login = BuildLoginMessage("0f8fad5b-d9cb-469f-a165-70867728950e", settings.m_strServiceName,
                                                    settings.m_strAccount, "D41D8CD98F00B204E9800998ECF8427E", printers);
        announced = printers.size();
        benchmark::DoNotOptimize(login.size());
    }
    state.counters["sections"] = static_cast<double>(announced);
    state.counters["file_MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_StartupConfiguration)->Arg(5000)->Arg(20000)->Arg(kWholeFile)->Unit(benchmark::kMillisecond);

// A file of bare section headers ("[s1]", "[s2]", ...): start-up looks up
// where every name stands, to tell the sections that stand twice.
void BM_StartupManySections(benchmark::State& state)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("Velmorad.ini");
    std::string text = "[Server]\r\nServiceName=Front desk\r\nAccount=demo\r\nPassword=demo\r\n";
    int sections = 0;
    for (; state.range(0) == kWholeFile ? text.size() + 16 < platform::kIniMaxFileSize : sections < state.range(0);
         ++sections)
        text += "[s" + std::to_string(sections) + "]\r\n";
    testsupport::WriteFileBytes(path, text);
    const std::wstring iniPath(path.begin(), path.end());
    for (auto _ : state) {
        platform::IniDocument config;
        ServerSettings settings;
        CPrintParamsMap table;
        if (!ReadConfiguration(iniPath, config, settings)) {
            state.SkipWithError("the configuration does not read");
            break;
        }
        benchmark::DoNotOptimize(BuildPrinterTable(config, table).size());
    }
    state.counters["sections"] = sections;
    state.counters["file_MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_StartupManySections)->Arg(60000)->Arg(kWholeFile)->Unit(benchmark::kMillisecond);

// The reads of each section's keys, every one of them reading the file.
void BM_StartupConfigurationReadPerKey(benchmark::State& state)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("Velmorad.ini");
    testsupport::WriteFileBytes(path, Configuration(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        std::vector<std::string> sections;
        platform::IniReadSectionNames(path, sections);
        std::string value;
        long long sum = 0;
        for (const std::string& section : sections) {
            sum += platform::IniReadInt(path, section, "Enable", 0);
            platform::IniReadString(path, section, "Type", value);
            platform::IniReadString(path, section, "Name", value);
            for (const char* key : {"LangSet", "AutoAdaptive", "SingleColor"})
                sum += platform::IniReadInt(path, section, key, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StartupConfigurationReadPerKey)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
