// The one guard of every export: nothing thrown inside crosses the C boundary, and an
// export called before the start answers its fallback without touching its arguments.
// Window exports also answer their fallback ("cancelled", or no window) when no window can
// be shown here: without a QApplication, or off its thread.
#pragma once

#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"

#include <QtGlobal>

#include <exception>

namespace qvdlg {

template <typename Result, typename Work>
Result guardExport(Result fallback, Work&& work) noexcept {
    try {
        if (!library().started) {
            return fallback;
        }
        return work();
    } catch (const std::exception& e) {
        qWarning("Qvdlg: %s", e.what());
    } catch (...) {
        qWarning("Qvdlg: unexpected failure");
    }
    return fallback;
}

template <typename Result, typename Work>
Result guardWindow(Result fallback, Work&& work) noexcept {
    return guardExport(fallback, [&]() -> Result {
        if (!windowsPossible()) {
            return fallback;
        }
        prepareWindows();
        return work();
    });
}

// For the exports that return nothing.
template <typename Work> void guardWindowVoid(Work&& work) noexcept {
    guardWindow(0, [&] {
        work();
        return 0;
    });
}

} // namespace qvdlg
