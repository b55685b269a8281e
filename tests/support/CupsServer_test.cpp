// The private print server of the tests and of scripts/run leaves the
// machine's printing alone: what it writes stays in its own folder.
#include "support/CupsServer.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(CupsServer, ItsPrintcapStaysInItsOwnFolder)
{
    testsupport::CupsServer server({{"LabelPrinter"}, {"PagePrinter"}});
    ASSERT_TRUE(server.Ok()) << server.Log();
    // The server writes its list of queues once it has loaded them.
    const std::string printcap = server.Folder() + "/printcap";
    std::string text;
    for (int i = 0; i < 300 && text.find("PagePrinter") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = testsupport::ReadFileText(printcap);
    }
    EXPECT_NE(text.find("LabelPrinter|"), std::string::npos) << text << server.Log();
    EXPECT_NE(text.find("PagePrinter|"), std::string::npos) << text;
}

}  // namespace
