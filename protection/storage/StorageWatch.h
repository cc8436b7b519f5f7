// The folder watcher of a storage: started under the storage's lock, stopped and joined
// outside it (so a re-read waiting for the lock can end first), never joined from its own
// thread. Both storages keep one.
#pragma once

#include "platform/FolderWatcher.h"

#include <memory>
#include <mutex>
#include <string>

namespace veldan::storage {

class StorageWatch {
public:
    // Under the owner's lock: a watcher runs afterwards (one that ended by itself is
    // replaced); false when the folder cannot be watched.
    bool ensure(const std::string& folder, platform::FolderWatcher::Callback callback,
                int settleMilliseconds) {
        if (watcher_ && !watcher_->ended()) {
            return true;
        }
        if (watcher_ && !watcher_->onWatcherThread()) {
            watcher_->stop(); // it has ended: the join returns at once
        }
        auto fresh = std::make_unique<platform::FolderWatcher>();
        if (!fresh->start(folder, std::move(callback), settleMilliseconds)) {
            return false;
        }
        if (watcher_ && watcher_->onWatcherThread()) {
            return true; // cannot happen: the watcher's re-read finds itself running
        }
        watcher_ = std::move(fresh);
        return true;
    }

    // Without the owner's lock held: stops and joins the watcher.
    void stop(std::mutex& ownerLock) {
        std::unique_ptr<platform::FolderWatcher> watcher;
        {
            std::lock_guard<std::mutex> lock(ownerLock);
            watcher = std::move(watcher_);
        }
        if (!watcher) {
            return;
        }
        if (watcher->onWatcherThread()) {
            watcher->requestStop(); // joined later, by another thread
            std::lock_guard<std::mutex> lock(ownerLock);
            watcher_ = std::move(watcher);
            return;
        }
        watcher->stop();
    }

    bool running() const { return watcher_ && !watcher_->ended(); }

private:
    std::unique_ptr<platform::FolderWatcher> watcher_;
};

} // namespace veldan::storage
