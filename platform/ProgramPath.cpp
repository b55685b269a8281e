#include "platform/ProgramPath.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace platform {

std::string CurrentProgramPath() {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string CurrentProgramDirectory() {
    const std::string path = CurrentProgramPath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
