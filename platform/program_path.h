// Inside the platform layer: each system's own way to find the running program,
// which program_location.cpp asks once and remembers.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform {

// The system's answer to where the running program is: its full path, or an empty
// string when the system cannot say.
std::string systemProgramPath();

// The directory of the program's path, ending in a separator; empty unless the path
// is absolute, so that no directory relative to the current one is ever used.
std::string directoryOfProgram(const std::string& path);

}  // namespace platform
