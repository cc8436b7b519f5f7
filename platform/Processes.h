// The process snapshot stand-in, read from /proc.
#pragma once

#include <string>

namespace platform {

// The number of running processes of the current user whose executable file name (without
// folder) equals exeName, compared without regard to case; 0 when /proc cannot be read.
int countUserProcesses(const std::string& exeName);

} // namespace platform
