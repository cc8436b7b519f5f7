// What both storages share: the engine and the formats interface they read with (a
// reference held for the storage's life), the folder, the open and watched flags, the lock,
// the clock, the files that did not decode, and the life of the folder watcher. A storage gives its
// reading of the folder (openLocked) and its forgetting (closeLocked); this class runs
// them under the lock, from the caller's thread or the watcher's, and stops the watcher
// outside the lock (never from the watcher's own thread).
#pragma once

#include "protection/include/VdStorage.h"
#include "protection/storage/StorageFiles.h"
#include "protection/storage/StorageWatch.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace veldan::storage {

// A clock of UTC times; tests pin it.
using Clock = std::function<SystemTime()>;

class FolderStore {
public:
    void setClock(Clock clock);
    // Settling time of the watcher (500 ms; tests shorten it).
    void setSettleMilliseconds(int milliseconds) { settle_ = milliseconds; }

    // folder NULL: read the known folder again.
    int32_t open(const char* folder, int32_t autoRefresh, int32_t deleteBadFiles);
    void close();
    void stopWatcher();

protected:
    FolderStore(PkiEngine* engine, OstrelInterface* formats);
    // A storage calls close() in its own destructor, while its closeLocked still runs.
    virtual ~FolderStore();
    FolderStore(const FolderStore&) = delete;
    FolderStore& operator=(const FolderStore&) = delete;

    // Under the lock: read the folder (again); fromWatcher: never delete, never close.
    virtual int32_t openLocked(bool deleteBadFiles, bool fromWatcher) = 0;
    // Under the lock: forget everything read.
    virtual void closeLocked() = 0;
    // Under the lock, at the end of openLocked: the watcher runs when wanted and the
    // folder exists; false when it cannot be started.
    bool watchWhenWanted();
    int64_t now() const;
    // The time as a file time, now when it is NULL; nullopt when it is no date and time
    // (a month 13 must not stand for 1601 and answer as if nothing ever happened).
    std::optional<int64_t> timeOrNow(const SystemTime* time) const;
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // Under the lock, at the start of an answer: its out value cleared, and
    // VD_STORAGE_NOT_OPEN when the folder is not open, VD_STORAGE_NOT_FOUND when the key
    // looked for is missing (keyGiven false), VD_STORAGE_OK else.
    template <class T> int32_t clearedWhenOpen(T** out, bool keyGiven = true) const {
        if (out) {
            *out = nullptr;
        }
        return !opened_ ? VD_STORAGE_NOT_OPEN : keyGiven ? VD_STORAGE_OK : VD_STORAGE_NOT_FOUND;
    }

    // Under the lock: the node of a handle in the table (the answer's out value, when
    // given, cleared); VD_STORAGE_NOT_OPEN or VD_STORAGE_NOT_FOUND when there is none.
    template <class Table, class Node>
    int32_t nodeWhenOpen(const Table& table, StorageNode handle, Node*& node,
                         OstObject** out = nullptr) const {
        if (out) {
            *out = nullptr;
        }
        node = opened_ ? table.find(handle) : nullptr;
        return node ? VD_STORAGE_OK : opened_ ? VD_STORAGE_NOT_FOUND : VD_STORAGE_NOT_OPEN;
    }

    // A file of the folder read whole, with its size and time as it was read.
    struct FileRead {
        FileStat info;
        Bytes bytes;
        Blob blob() { return Blob{static_cast<int32_t>(bytes.size()), bytes.data()}; }
    };
    // nullopt when it cannot be read or is too large for a Blob.
    std::optional<FileRead> readFolderFile(const std::string& name) const;

    PkiEngine* engine_;
    OstrelInterface* formats_;

    mutable std::mutex mutex_;
    bool watcherOn_ = false;
    bool opened_ = false;
    bool folderKnown_ = false;
    std::string folder_;
    Failures failures_;

private:
    int watcherPass();

    StorageWatch watch_;
    Clock clock_;
    int settle_ = 500;
};

// A file time of a SystemTime; 0 when it is no valid time.
int64_t fileTimeOf(const SystemTime& time);

} // namespace veldan::storage
