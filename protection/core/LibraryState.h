// The process-wide state of the library: the started and silent flags, the message buffer
// of the error boxes, and the core objects.
#pragma once

#include <cstdint>

namespace veldan {

class Core;

struct LibraryState {
    int32_t started = 0;
    // The silent argument of the last successful start; 0 before the first one. It keeps its
    // value after the stop, so a not-started failure is boxed or not as the last run was.
    int32_t silent = 0;
    char messageBuffer[1024] = {};
};

LibraryState& state();
Core& core();
// Frees the core when it is stopped; only for the unloading of the library, after which
// core() is never called again.
void dropStoppedCore();

} // namespace veldan
