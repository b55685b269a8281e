#include "platform/DeviceFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cwctype>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::mutex g_deviceDirLock;
std::string g_strDeviceDir = "/dev";

// n from "LPTn" or "COMn" after the prefix; 0 when it is not a port number.
int PortNumber(const std::wstring& digits) {
    if (digits.empty() || digits.size() > 3 || digits[0] == L'0')
        return 0;
    int n = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return 0;
        n = n * 10 + (c - L'0');
    }
    return n <= 256 ? n : 0;
}

bool HasPrefix(const std::wstring& name, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= name.size() || std::towupper(name[i]) != static_cast<wint_t>(prefix[i]))
            return false;
    return true;
}

}  // namespace

std::string PortDevicePath(const std::wstring& name) {
    const char* node = nullptr;
    if (HasPrefix(name, L"LPT"))
        node = "/lp";
    else if (HasPrefix(name, L"COM"))
        node = "/ttyS";
    const int n = node ? PortNumber(name.substr(3)) : 0;
    if (n == 0)
        return {};
    std::lock_guard<std::mutex> lock(g_deviceDirLock);
    return g_strDeviceDir + node + std::to_string(n - 1);
}

void SetDeviceDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_deviceDirLock);
    g_strDeviceDir = dir.empty() ? "/dev" : dir;
}

int OpenDeviceFile(const std::string& path) {
    if (path.empty())
        return -1;
    // Non-blocking, so that a serial port without carrier or a parallel port
    // without a ready printer does not hold the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        errno = EBUSY;
        return -1;
    }
    if (::isatty(fd))
        ::ioctl(fd, TIOCEXCL);
    return fd;
}

bool WriteDeviceFile(int fd, const uint8_t* bytes, size_t count, int stallTimeoutMs, size_t* written,
                     const std::atomic<bool>* abort) {
    using Clock = std::chrono::steady_clock;
    size_t done = 0;
    auto lastProgress = Clock::now();
    bool ok = true;
    while (done < count) {
        if (abort && abort->load()) {
            errno = ECANCELED;
            ok = false;
            break;
        }
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ok = false;
            break;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress).count();
        if (waited >= stallTimeoutMs) {
            errno = ETIMEDOUT;
            ok = false;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int remaining = static_cast<int>(stallTimeoutMs - waited);
        const int r = ::poll(&p, 1, remaining < 100 ? remaining : 100);
        if (r < 0 && errno != EINTR) {
            ok = false;
            break;
        }
        // Some drivers (the parallel port's) report writable while still
        // busy; pause rather than spin on them.
        if (r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else if (r > 0) {
            errno = EIO;
            ok = false;
            break;
        }
    }
    if (written)
        *written = done;
    return ok;
}

void CloseDeviceFile(int fd, bool discard) {
    if (fd < 0)
        return;
    if (::isatty(fd)) {
        if (discard)
            ::tcflush(fd, TCOFLUSH);
        ::ioctl(fd, TIOCNXCL);
    }
    ::close(fd);
}

}  // namespace platform
