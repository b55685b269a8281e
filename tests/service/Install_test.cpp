// "cmake --install" of this build: both programs land in the prefix itself,
// where the service then looks for its configuration and writes its logs.
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a shell command; its exit status, or -1.
int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(Install, BothProgramsLandInOneFolderWhereTheServiceKeepsItsFiles)
{
    testsupport::TempDir dir;
    const std::string prefix = dir.File("velmora");
    const std::string out = dir.File("install.out");
    ASSERT_EQ(Shell("cmake --install '" VELMORA_BUILD_DIR "' --prefix '" + prefix + "' >'" + out + "' 2>&1"), 0)
        << testsupport::ReadFileText(out);
    EXPECT_EQ(Names(prefix), (std::set<std::string>{"Velmora", "Velmorad"}));
    for (const char* program : {"Velmora", "Velmorad"})
        EXPECT_EQ(::access((prefix + "/" + program).c_str(), X_OK), 0) << program;

    // The installed service runs, and looks for its configuration beside itself.
    const std::string console = dir.File("console");
    EXPECT_EQ(Shell("ASAN_OPTIONS=detect_leaks=0 '" + prefix + "/Velmorad' /run 2>'" + console + "'"), 1);
    const std::string line = "错误: 配置文件不存在: " + prefix + "/Velmorad.ini";
    EXPECT_EQ(testsupport::ReadFileText(console), "Velmorad: " + line + "\n");
    EXPECT_NE(testsupport::ReadFileText(prefix + "/Log/error.log").find(line), std::string::npos);
}

}  // namespace
