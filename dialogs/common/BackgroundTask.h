// Work that a window hands to a thread of its own so that it stays live meanwhile: the work
// runs there, and its ending step afterwards on the window's thread, from the event loop.
// One task at a time. The work touches no widget; the ending step is never called once the
// window is gone, and the thread never outlives the task.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QThread;

namespace qvdlg {

class BackgroundTask {
public:
    // The ending steps run on the thread that makes the task (the window's).
    BackgroundTask();
    // Waits for the thread; an ending step not yet run is dropped.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Runs work on a thread, then done on the receiver's thread; false (nothing started)
    // while a task runs. An exception of the work is dropped: the work says what it came to.
    bool start(std::function<void()> work, std::function<void()> done);
    // From start until its ending step has run.
    bool running() const { return thread_ != nullptr; }
    // Waits until the task's ending step has run, the windows painted meanwhile and the
    // operator's input held back.
    void finish();

private:
    void ended();

    std::unique_ptr<QObject> relay_; // on the window's thread; takes the thread's end
    QThread* thread_ = nullptr;
    std::function<void()> done_;
};

} // namespace qvdlg
