#include "protection/core/LibraryState.h"

#include "protection/core/LibraryCore.h"

namespace veldan {

LibraryState& state() {
    static LibraryState s;
    return s;
}

Core& core() {
    // Never destroyed: at process end the outside libraries may already have run their own
    // finalisers, so calling into them from a static destructor would be unsafe. A library
    // still started then is left to the end of the process.
    static Core* c = new Core;
    return *c;
}

} // namespace veldan
