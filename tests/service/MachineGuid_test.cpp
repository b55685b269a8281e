#include "service/MachineGuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

namespace {

int MissingId(unsigned char[16]) { return -ENOENT; }

int FixedId(unsigned char id[16]) {
    for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(0xA0 + i);
    return 0;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

}  // namespace

TEST(MachineGuid, DerivedLowerCaseGuidNotTheMachineId) {
    std::string machineId;
    std::ifstream("/etc/machine-id") >> machineId;
    if (machineId.empty()) GTEST_SKIP() << "no machine id on this system";

    std::wstring id;
    ASSERT_EQ(GetMachineGuid(id), 0);
    const std::string text = Narrow(id);
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << text;

    std::string bare = text;
    bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
    EXPECT_NE(bare, machineId);

    std::wstring again;
    ASSERT_EQ(GetMachineGuid(again), 0);
    EXPECT_EQ(again, id);  // stable across calls
}

TEST(MachineGuid, FormatsBytesInOrder) {
    std::wstring id;
    ASSERT_EQ(GetMachineGuid(id, FixedId), 0);
    EXPECT_EQ(id, L"a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
}

TEST(MachineGuid, UnreadableIdLeavesTextAlone) {
    std::wstring id = L"before";
    EXPECT_EQ(GetMachineGuid(id, MissingId), -1);
    EXPECT_EQ(id, L"before");
}
