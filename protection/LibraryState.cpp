/*
 * Holds one LibraryState and one Core, each built on first use.
 */
#include "protection/LibraryState.h"

#include "protection/LibraryCore.h"

namespace veldan {

LibraryState& state() {
    static LibraryState s;
    return s;
}

Core& core() {
    static Core c;
    return c;
}

} // namespace veldan
