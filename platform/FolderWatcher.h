// Folder watching (the stand-in for folder change notifications): one thread per watcher
// that waits on inotify for changes of file names, sizes and times in one folder (not its
// subfolders), lets a burst of changes settle, then calls the owner back. The owner may
// ask to be called again after a delay without a new change (a file still being written).
//
// Stopping never needs the owner's lock: requestStop() only signals the thread (an
// eventfd) and returns; stop() signals and joins. The callback runs on the watcher's
// thread, so stop() must not be called from it (it then only signals); the owner calls
// stop() from its own threads outside its lock, so a callback waiting for that lock can
// finish first.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace platform {

class FolderWatcher {
public:
    // Returns the delay in milliseconds after which to be called again without a change,
    // or a negative value for none.
    using Callback = std::function<int()>;

    FolderWatcher() = default;
    ~FolderWatcher(); // stop()
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts watching; false when the folder cannot be watched or the thread not started.
    bool start(const std::string& folder, Callback onChange, int settleMilliseconds = 500);
    void requestStop();
    void stop();
    // The thread has ended (the folder went away, a wait failed, or a stop was asked).
    bool ended() const { return ended_.load(); }
    bool onWatcherThread() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    void run(Callback onChange, int settleMilliseconds);

    int inotify_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{true};
};

} // namespace platform
