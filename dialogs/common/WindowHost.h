// Where the library's windows may appear and whom they belong to: a window needs a
// QApplication and its thread (else every window export answers "cancelled", the host is
// never aborted), and the caller's window handle is a WId that names one of the host's
// widgets (an unknown one means no parent).
#pragma once

#include <cstdint>

class QWidget;

namespace qvdlg {

// True when a window can be shown from the calling thread.
bool windowsPossible();
// The caller's window for a handle, or nullptr.
QWidget* parentFromHandle(void* handle);
// Prepares the process for the library's windows (the keyboard and printing services,
// unless the host or a test installed its own). What it installs is taken back when the
// library is unloaded.
void prepareWindows();

} // namespace qvdlg
