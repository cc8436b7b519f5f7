/*
 * Holds one process-wide state, fills it once from the start record, and lends its context to one
 * call at a time. The start sets up the registry and the display flag before it marks the library
 * started. After that, contextCall copies the caller's context into the shared copy, runs the work
 * on it and leaves through a local guard.
 */
#include "dialogs/logic/LibraryState.h"

#include "dialogs/logic/Secrets.h"
#include "platform/Cp1251.h"

#include <cstring>

namespace qvdlg {

LibraryState& library() {
    static LibraryState state;
    return state;
}

int32_t initialize(const DialogsInitRecord* init) {
    LibraryState& s = library();
    if (s.started) {
        return 1; // the second record is ignored
    }
    namespace reg = platform::registry;
    uint32_t rootHandle = init ? init->RegistryRoot : 0;
    // A null record gives handle 0, and a handle that names no root falls back to the current
    // user's.
    reg::Root root = reg::rootFromHandle(rootHandle).value_or(reg::Root::CurrentUser);
    std::string path;
    if (init) {
        path = platform::cp1251ToUtf8(
            std::string(init->RegistryPath, strnlen(init->RegistryPath, sizeof init->RegistryPath)));
    }
    s.registry = std::make_unique<QvParametersRegistry>(root, path);
    wipe(&s.context, sizeof s.context);
    // There is no 16-colour display to detect here: only the caller's flag sets it.
    s.lowColour = init && (init->Flags & QV_INIT_LOW_COLOUR) != 0;
    s.started = true;
    return 1;
}

int32_t contextCall(DialogsContext* caller, bool copyBack, const std::function<int32_t()>& work) {
    LibraryState& s = library();
    // The destructor does the copy back and the wipe, so both happen when work throws too. The
    // copy must come first, as the wipe empties its source.
    struct Frame {
        LibraryState& s;
        DialogsContext* caller;
        bool copyBack;
        ~Frame() {
            if (copyBack && caller) {
                std::memcpy(caller, &s.context, sizeof s.context);
            }
            wipe(&s.context, sizeof s.context);
        }
    } frame{s, caller, copyBack};
    if (caller) {
        std::memcpy(&s.context, caller, sizeof s.context);
    } else {
        wipe(&s.context, sizeof s.context);
    }
    return work();
}

void resetForTests() {
    LibraryState& s = library();
    s.started = false;
    s.lowColour = false;
    s.registry.reset();
    wipe(&s.context, sizeof s.context);
    s.keyMediaChoices = {};
}

} // namespace qvdlg
