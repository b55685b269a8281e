// One process per folder: an exclusive lock on the folder itself, held until
// the process ends. The folder, not a file in it, is locked, so that a user
// who may read the folder but not write it is held off all the same.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

enum class FolderLockResult {
    Taken,   // this process holds the folder's lock (now, or from an earlier call)
    Held,    // another process holds it
    Failed,  // the folder cannot be opened or locked (errno tells why)
};

// Takes the folder's lock for the rest of this process's life. On Held,
// holder is the holding process's id as the system lists its locks, or 0
// where it does not tell.
FolderLockResult LockFolderForLife(const std::string& folder, pid_t& holder);

}  // namespace platform
