#include "tool/ConfigFile.h"

#include "platform/IniFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/ui/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFileText;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

std::string LptSection(const char* name, bool port) {
    return std::string("[") + name + "]\nEnable=0\nType=LPT\nName=--\n" + (port ? "Port=31702\n" : "") +
           "Backlog=10\nTimeInterval=90\n";
}

std::string ComSection(const char* name) {
    return std::string("[") + name +
           "]\nEnable=0\nType=COM\nName=--\nBacklog=10\nRate=9600\nByteSize=8\nParity=0\nStopBits=0\n";
}

}  // namespace

TEST(ConfigFile, PathBesideTheExecutable) {
    EXPECT_EQ(ConfigFilePathIn("/opt/app"), "/opt/app/Velmorad.ini");
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(ConfigFilePath(), (exe.parent_path() / "Velmorad.ini").string());

    TempDir dir;
    const std::string path = ConfigFilePathIn(dir.Path());
    EXPECT_FALSE(ConfigFileExists(path));
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(ConfigFileExists(path));  // a folder is not the file
    EXPECT_NE(WriteDefaultConfigFile(path), 0);
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // A link to nothing is there, as the user sees it: no file of defaults
    // takes its place.
    TempDir linked;
    const std::string link = ConfigFilePathIn(linked.Path());
    ASSERT_EQ(symlink(linked.File("gone.ini").c_str(), link.c_str()), 0);
    EXPECT_TRUE(ConfigFileExists(link));
    EXPECT_EQ(WriteDefaultConfigFile(link), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(linked.File("gone.ini")));
}

TEST(ConfigFile, DefaultFileInAnEmptyFolder) {
    TempDir dir;
    const std::string path = ConfigFilePathIn(dir.Path());
    ASSERT_EQ(WriteDefaultConfigFile(path), 0);
    EXPECT_TRUE(ConfigFileExists(path));
    EXPECT_EQ(ReadFileText(path), LptSection("LPT1", false) + LptSection("LPT2", false) + LptSection("LPT3", true) +
                                  ComSection("COM1") + ComSection("COM2") + ComSection("COM3") + ComSection("COM4"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::vector<std::wstring> names;
    EXPECT_EQ(GetIniSectionNames(path, names), 7 * 5);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"LPT1", L"LPT2", L"LPT3", L"COM1", L"COM2", L"COM3", L"COM4"}));

    // A present file is left alone.
    ASSERT_TRUE(WriteIniInt(path, L"LPT1", L"Enable", 1));
    const std::string before = ReadFileText(path);
    ASSERT_EQ(WriteDefaultConfigFile(path), 0);
    EXPECT_EQ(ReadFileText(path), before);
}

TEST(ConfigFile, WideReadsAndWrites) {
    TempDir dir;
    const std::string path = ConfigFilePathIn(dir.Path());
    ASSERT_TRUE(WriteFileBytes(
        path, "[Server]\r\nServiceName= \"Shop 前台\" \r\nNote=𝄞x\r\n[usb1]\r\n[Com2]\r\n[打印机 A]\r\n[𝄞]\r\n"));

    std::wstring text = L"stale";
    EXPECT_EQ(ReadIniString(path, L"server", L"SERVICENAME", text), 7);
    EXPECT_EQ(text, L"Shop 前台");
    EXPECT_EQ(ReadIniString(path, L"Server", L"Note", text), 3);  // counted in UTF-16 units
    EXPECT_EQ(text, L"\U0001D11Ex");
    EXPECT_EQ(ReadIniString(path, L"Server", L"Account", text), 0);
    EXPECT_EQ(text, L"");
    EXPECT_EQ(ReadIniString(dir.File("none.ini"), L"Server", L"Account", text), 0);

    EXPECT_TRUE(WriteIniInt(path, L"打印机 A", L"Enable", -5));
    EXPECT_EQ(ReadIniString(path, L"打印机 A", L"enable", text), 2);
    EXPECT_EQ(text, L"-5");
    EXPECT_EQ(platform::IniReadInt(path, "打印机 A", "Enable", 0), -5);
    EXPECT_FALSE(WriteIniInt(path, L"A]", L"Enable", 1));
    EXPECT_FALSE(WriteIniInt(path, L"A", std::wstring(L"E\0x", 3), 1));
    EXPECT_EQ(ReadFileText(path),
              "[Server]\r\nServiceName= \"Shop 前台\" \r\nNote=𝄞x\r\n[usb1]\r\n[Com2]\r\n[打印机 A]\r\nEnable=-5\r\n[𝄞]\r\n");

    std::vector<std::wstring> names{L"stale"};
    EXPECT_EQ(GetIniSectionNames(path, names), 7 + 5 + 5 + 6 + 3);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Server", L"usb1", L"Com2", L"打印机 A", L"\U0001D11E"}));
    EXPECT_EQ(GetIniSectionNames(dir.File("none.ini"), names), 0);
    EXPECT_TRUE(names.empty());
}

// A file reached through a link is written where it lies, so that is the
// folder that must take new files, not the link's.
TEST(ConfigFile, ThroughALinkTheTargetsFolderDecidesWhetherItCanBeWritten) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("app").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("conf").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.File("conf").c_str(), 0777), 0);
    const std::string target = dir.File("conf/Velmorad.ini");
    ASSERT_TRUE(WriteFileBytes(target, "[Server]\nAccount=a\n"));
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    const std::string link = ConfigFilePathIn(dir.File("app"));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    testsupport::ReadOnlyFolder app(dir.File("app"));
    int error = -1;
    EXPECT_TRUE(ConfigFileWritable(link, error)) << strerror(error);
    EXPECT_EQ(platform::IniWriteString(link, "Server", "Account", "b"), platform::kIniOk);
    EXPECT_EQ(ReadFileText(target), "[Server]\nAccount=b\n");
}
