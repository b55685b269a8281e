// What this process writes to standard error, kept in a file while the
// object lives.
#pragma once

#include <string>

namespace testsupport {

class StderrCapture {
public:
    explicit StderrCapture(const std::string& path);
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and gives what was written.
    std::string Take();

private:
    void Restore();

    std::string m_strPath;
    int m_nSaved = -1;
};

}  // namespace testsupport
