// The state the dialogs library keeps between calls (one per process, unlocked: the
// exports run on the caller's thread one at a time), its start, and the frame of the
// calls that take a dialogs context.
#pragma once

#include "dialogs/QvParametersRegistry.h"
#include "dialogs/include/Qvdlg.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace qvdlg {

struct LibraryState {
    bool started = false;
    bool lowColour = false;
    std::unique_ptr<QvParametersRegistry> registry;
    // The library's copy of the caller's context; windows read and change only this.
    DialogsContext context{};
    // The key-media choice each of the four key dialogs (read, write, change password,
    // destroy, in this order) was last confirmed with: the next dialog of that kind opens
    // on it, so that a choice outlives a failed key operation and the dialog asked again.
    std::array<std::optional<Qv_KEY_MEDIA_PARAMETERS>, 4> keyMediaChoices;
};

LibraryState& library();

// The start: reads the record once; a second call keeps the first start. 1 always, except
// when the registry location cannot be set up (0, and the library stays not started).
int32_t initialize(const DialogsInitRecord* init);

// Runs one context call: copies the caller's context in, runs work, copies the context
// back when copyBack is set (whatever work returned or threw), and wipes the library's
// copy (it holds the proxy password) on every path.
int32_t contextCall(DialogsContext* caller, bool copyBack, const std::function<int32_t()>& work);

// Puts a library back as never started (tests only).
void resetForTests();

} // namespace qvdlg
