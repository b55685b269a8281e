#include "platform/FolderLock.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

struct HeldFolder {
    dev_t dev;
    ino_t ino;
    int fd;  // open until the process ends: closing it would let the lock go
};

std::mutex g_heldLock;
std::vector<HeldFolder> g_held;

// The process the system lists as holding a lock on the inode; 0 when none
// is listed. Lines read "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF",
// the device as hexadecimal major and minor; waiters carry "->" and are
// passed over.
pid_t LockHolder(dev_t dev, ino_t ino) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> device)) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        char end = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &end) != 3) continue;
        if (major == ::major(dev) && minor == ::minor(dev) && inode == ino && pid > 0) return static_cast<pid_t>(pid);
    }
    return 0;
}

}  // namespace

FolderLockResult LockFolderForLife(const std::string& folder, pid_t& holder) {
    holder = 0;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) return FolderLockResult::Failed;
    if (fstat(fd, &st) != 0) {
        const int why = errno;
        close(fd);
        errno = why;
        return FolderLockResult::Failed;
    }
    std::lock_guard<std::mutex> lock(g_heldLock);
    for (const HeldFolder& held : g_held) {
        if (held.dev == st.st_dev && held.ino == st.st_ino) {
            close(fd);
            return FolderLockResult::Taken;
        }
    }
    int r = 0;
    while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r == 0) {
        g_held.push_back({st.st_dev, st.st_ino, fd});
        return FolderLockResult::Taken;
    }
    const int why = errno;
    close(fd);
    if (why != EWOULDBLOCK) {
        errno = why;
        return FolderLockResult::Failed;
    }
    holder = LockHolder(st.st_dev, st.st_ino);
    return FolderLockResult::Held;
}

}  // namespace platform
