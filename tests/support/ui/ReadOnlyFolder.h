// While it lives, the process meets a folder as an ordinary user who may read
// but not write it: the folder loses its write bits and, when the test runs
// as root (whom modes do not stop), the process takes the identity of the
// user "nobody" for file access.
//
// Given a file of the folder with mode 0600, that user cannot read it either:
// as root the file is root's own, as the tool run by root leaves it; as an
// ordinary user the file loses its read and write bits meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string folder, std::string unreadableFile = {})
        : m_strFolder(std::move(folder)), m_strUnreadable(std::move(unreadableFile))
    {
        if (!m_strUnreadable.empty()) {
            struct stat st {};
            EXPECT_EQ(stat(m_strUnreadable.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            if (geteuid() != 0) {
                EXPECT_EQ(chmod(m_strUnreadable.c_str(), 0), 0);
            }
        }
        EXPECT_EQ(chmod(m_strFolder.c_str(), 0555), 0);
        if (geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            m_bWasRoot = seteuid(kNobody) == 0;
            EXPECT_TRUE(m_bWasRoot);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_bWasRoot) {
            EXPECT_EQ(seteuid(0), 0);
        }
        EXPECT_EQ(chmod(m_strFolder.c_str(), 0700), 0);
        if (!m_strUnreadable.empty()) {
            EXPECT_EQ(chmod(m_strUnreadable.c_str(), 0600), 0);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::string m_strFolder;
    std::string m_strUnreadable;
    bool m_bWasRoot = false;
};

}  // namespace testsupport
