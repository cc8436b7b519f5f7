// See BackgroundTask.h.
#include "dialogs/common/BackgroundTask.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace qvdlg {

BackgroundTask::BackgroundTask() : relay_(std::make_unique<QObject>()) {}

BackgroundTask::~BackgroundTask() {
    // An unfinished thread must be waited for: destroying a running QThread is fatal.
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
    // The relay goes with its posted end, so no ending step runs after this.
}

bool BackgroundTask::start(std::function<void()> work, std::function<void()> done) {
    if (thread_) {
        return false;
    }
    done_ = std::move(done);
    thread_ = QThread::create([work = std::move(work)] {
        try {
            work();
        } catch (...) {
        }
    });
    // The relay as context object brings ended() to its own thread and, once destroyed, cancels
    // the call.
    QObject::connect(thread_, &QThread::finished, relay_.get(), [this] { ended(); },
                     Qt::QueuedConnection);
    thread_->start();
    return true;
}

void BackgroundTask::finish() {
    // The queued end of the thread wakes this wait, so call it on the window's thread.
    while (thread_) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    }
}

void BackgroundTask::ended() {
    // Cleared before done() runs, so the ending step may itself start the next task.
    QThread* thread = std::exchange(thread_, nullptr);
    thread->wait();
    delete thread;
    const std::function<void()> done = std::exchange(done_, nullptr);
    if (done) {
        done();
    }
}

} // namespace qvdlg
