// Where the running program lies: the configuration file and the logs sit
// beside it.
#pragma once

#include <string>

namespace platform {

// This program's full path as the system reports it; empty on failure.
std::string CurrentProgramPath();
// Its directory without a final separator; "." when the path is unknown.
std::string CurrentProgramDirectory();

}  // namespace platform
