#include "support/StderrCapture.h"

#include "support/Fixtures.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

StderrCapture::StderrCapture(const std::string& path) : m_strPath(path) {
    std::fflush(stderr);
    m_nSaved = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

StderrCapture::~StderrCapture() { Restore(); }

std::string StderrCapture::Take() {
    Restore();
    return ReadFileText(m_strPath);
}

void StderrCapture::Restore() {
    if (m_nSaved < 0) return;
    std::fflush(stderr);
    dup2(m_nSaved, STDERR_FILENO);
    close(m_nSaved);
    m_nSaved = -1;
}

}  // namespace testsupport
