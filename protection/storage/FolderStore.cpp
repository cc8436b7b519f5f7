// See FolderStore.h.
#include "protection/storage/FolderStore.h"

#include "protection/engine/PkiEngine.h"

namespace veldan::storage {

namespace {

// A file that did not decode is looked at again this long after (it may still be written).
constexpr int kRetryMilliseconds = 1000;

} // namespace

// Opening records the folder and flags, then hands the read to the derived openLocked; passes of
// the watcher repeat that read under the same mutex. Closing and stopping the watcher lower the
// flags under the lock first and join outside it, so a pass waiting for the lock can get it, see
// the flags down and end. A SystemTime that is no valid time becomes 0 in fileTimeOf but nullopt
// in timeOrNow.
int64_t fileTimeOf(const SystemTime& time) {
    int64_t value = 0;
    return engine::toFileTime(time, value) ? value : 0;
}

FolderStore::FolderStore(PkiEngine* engine, OstrelInterface* formats)
    : engine_(engine), formats_(formats), clock_(engine::utcNow) {
    if (formats_) {
        formats_->ops->AddRef(formats_);
    }
}

FolderStore::~FolderStore() {
    if (formats_) {
        formats_->ops->Release(formats_);
    }
}

void FolderStore::setClock(Clock clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = std::move(clock);
}

int64_t FolderStore::now() const { return fileTimeOf(clock_()); }

std::optional<int64_t> FolderStore::timeOrNow(const SystemTime* time) const {
    if (!time) {
        return now();
    }
    int64_t value = 0;
    if (!engine::toFileTime(*time, value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<FolderStore::FileRead> FolderStore::readFolderFile(const std::string& name) const {
    const std::string full = path(name);
    // Taken before the read: if the file is written in between, the returned size and time are the
    // older ones, so changedSince can still see the change.
    auto info = statFile(full);
    auto bytes = info ? readWhole(full) : std::nullopt;
    if (!bytes || bytes->size() > 0x7fffffff) {
        return std::nullopt;
    }
    return FileRead{*info, std::move(*bytes)};
}

int32_t FolderStore::open(const char* folder, int32_t autoRefresh, int32_t deleteBadFiles) {
    // close() takes the lock itself, so it must run before the guard below; it also clears
    // watcherOn_, which is therefore set afterwards.
    if (folder) {
        close();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    watcherOn_ = autoRefresh != 0;
    if (folder) {
        folder_ = folder;
        // "/a/b//" becomes "/a/b", while "/" alone is kept by the size test.
        while (folder_.size() > 1 && (folder_.back() == '/' || folder_.back() == '\\')) {
            folder_.pop_back();
        }
        folderKnown_ = true;
    }
    if (!folderKnown_) {
        return VD_STORAGE_NO_FOLDER;
    }
    return openLocked(deleteBadFiles != 0, false);
}

bool FolderStore::watchWhenWanted() {
    // A folder that does not exist opens empty and is not watched.
    return !watcherOn_ || !folderExists(folder_) ||
           watch_.ensure(folder_, [this] { return watcherPass(); }, settle_);
}

void FolderStore::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        opened_ = false;
        watcherOn_ = false;
    }
    watch_.stop(mutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    closeLocked();
    failures_.clear();
}

void FolderStore::stopWatcher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watcherOn_ = false;
    }
    watch_.stop(mutex_);
}

int FolderStore::watcherPass() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened_ || !watcherOn_) {
        return -1;
    }
    // Clears only the retry flag; the sizes and times of earlier failures stay, so a file that
    // fails again unchanged asks for no further retry.
    failures_.begin();
    openLocked(false, true); // never deletes: another program may still be writing
    return failures_.retryWanted() ? kRetryMilliseconds : -1;
}

} // namespace veldan::storage
