#include "protection/core/LibraryState.h"

#include "protection/core/LibraryCore.h"

namespace veldan {

LibraryState& state() {
    static LibraryState s;
    return s;
}

namespace {
Core* gCore = nullptr;
} // namespace

Core& core() {
    // Not a static object: at process end the outside libraries may already have run their
    // own finalisers, so calling into them from a static destructor would be unsafe. A
    // library still started then is left to the end of the process.
    static Core* c = gCore = new Core;
    return *c;
}

void dropStoppedCore() {
    if (gCore && gCore->useCount() == 0) {
        delete gCore; // stopped: no module or outside library is held any more
        gCore = nullptr;
    }
}

} // namespace veldan
