// File-backed hives with locked, atomic transactions (see RegistryStore.h).
#include "platform/RegistryStore.h"

#include "platform/FileRead.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {
namespace {

// Reads and changes hive files, with nothing cached between calls: each operation parses the file
// anew. Reads go through loadHive, which takes the shared lock and hands back a private copy;
// changes go through updateHive, which holds the exclusive lock from the read to the replacing
// write. The key and value functions at the end are thin layers over these two, so several of them
// in a row are separate transactions. Work that must be atomic belongs in one updateHive callback.
std::string registryFolder() {
    std::string folder = userConfigFolder() + "/registry";
    makeFolders(folder, true);
    return folder;
}

// The lock lives in its own file: the hive file itself is replaced by rename on every
// write, so a lock on it would guard a file that is no longer there.
class HiveLock {
public:
    // A failure does not throw; it leaves fd_ at -1, which held() reports. updateHive insists on
    // the lock, loadHive goes on without it.
    HiveLock(Root root, int operation) {
        std::string path = hiveFile(root) + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 && operation == LOCK_SH) {
            // A read-only folder: reading still works, only without the lock.
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd_ >= 0) {
            // flock blocks until the lock is granted. A signal can interrupt the wait with EINTR,
            // which is tried again; another error gives up the descriptor.
            while (::flock(fd_, operation) != 0) {
                if (errno != EINTR) {
                    ::close(fd_);
                    fd_ = -1;
                    break;
                }
            }
        }
    }
    ~HiveLock() {
        if (fd_ >= 0) {
            ::close(fd_); // closing drops the lock
        }
    }
    // A copy would close the same descriptor a second time and drop the lock while the other
    // object still relies on it.
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// An absent file is an empty hive; a file that is no regular file (a FIFO would block the
// read while the lock is held), is too large or holds a key too deep is refused.
std::optional<Hive> readHiveFile(Root root, std::string* error) {
    const std::string path = hiveFile(root);
    std::string text;
    ReadOutcome read = readWholeFile(path, kMaxHiveFileSize, text);
    if (read.fault == ReadFault::Missing) {
        return Hive(rootName(root));
    }
    if (!read) {
        setError(error, "registry hive " + read.message);
        return std::nullopt;
    }
    std::string why;
    // The count of unread lines is not asked for: they are kept in the hive and do not make the
    // read fail.
    auto hive = Hive::parse(rootName(root), text, &why);
    if (!hive) {
        setError(error, why + " (" + path + ")");
    }
    return hive;
}

} // namespace

std::optional<Root> rootFromHandle(uint32_t handle) {
    switch (handle) {
    case kHandleCurrentUser: return Root::CurrentUser;
    case kHandleLocalMachine: return Root::LocalMachine;
    case kHandleUsers: return Root::Users;
    default: return std::nullopt;
    }
}

uint32_t handleOfRoot(Root root) {
    switch (root) {
    case Root::CurrentUser: return kHandleCurrentUser;
    case Root::LocalMachine: return kHandleLocalMachine;
    case Root::Users: return kHandleUsers;
    }
    return kHandleCurrentUser;
}

const char* rootName(Root root) {
    switch (root) {
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Root::Users: return "HKEY_USERS";
    }
    return "HKEY_CURRENT_USER";
}

std::string hiveFile(Root root) {
    // Root::Users gives HKEY_USERS.reg in the registry folder, and its lock is HKEY_USERS.reg.lock
    // beside it.
    return registryFolder() + "/" + rootName(root) + ".reg";
}

std::optional<Hive> loadHive(Root root, std::string* error) {
    // held() is not checked: the file is replaced by rename, so even an unlocked reader opens
    // either the whole old file or the whole new one.
    HiveLock lock(root, LOCK_SH);
    try {
        return readHiveFile(root, error);
    } catch (const std::exception& e) {
        setError(error, std::string("registry hive: ") + e.what());
        return std::nullopt;
    }
}

bool updateHive(Root root, const std::function<bool(Hive&)>& change, std::string* error) {
    HiveLock lock(root, LOCK_EX);
    if (!lock.held()) {
        setError(error, "registry hive " + hiveFile(root) + ": cannot take the lock");
        return false;
    }
    try {
        auto hive = readHiveFile(root, error);
        // When change returns false, its edits are dropped with the in-memory hive and error is
        // not set here.
        if (!hive || !change(*hive)) {
            return false;
        }
        // A hive that its own reader would refuse is never written.
        if (hive->depth() > kMaxKeyDepth) {
            setError(error, "registry hive " + hiveFile(root) + ": a key would be deeper than " +
                                std::to_string(kMaxKeyDepth) + " levels");
            return false;
        }
        const std::string text = hive->serialize();
        // Measured on the serialized text because that is what parse will compare with the same
        // limit at the next read.
        if (text.size() > kMaxHiveFileSize) {
            setError(error, "registry hive " + hiveFile(root) + ": would grow past the " +
                                std::to_string(kMaxHiveFileSize) + " bytes allowed");
            return false;
        }
        return writeFileAtomic(hiveFile(root), text, error, kSecretFileMode);
    } catch (const std::exception& e) {
        // Hive::create raises std::length_error for too deep a path; it ends here, before the
        // write.
        setError(error, std::string("registry hive: ") + e.what());
        return false;
    }
}

bool keyExists(Root root, const std::string& path) {
    auto hive = loadHive(root);
    return hive && hive->find(path) != nullptr;
}

bool createKey(Root root, const std::string& path) {
    // Spares an existing key the exclusive lock and a rewrite. If another process adds the key
    // between the two steps, create simply finds it.
    if (keyExists(root, path)) {
        return true;
    }
    return updateHive(root, [&](Hive& hive) {
        hive.create(path);
        return true;
    });
}

std::optional<Value> readValue(Root root, const std::string& path, const std::string& name) {
    auto hive = loadHive(root);
    if (!hive) {
        return std::nullopt;
    }
    const Key* key = hive->find(path);
    const Value* value = key ? key->find(name) : nullptr;
    // The value is copied out because the pointers lead into the local hive, which is destroyed on
    // return.
    return value ? std::optional<Value>(*value) : std::nullopt;
}

bool writeValue(Root root, const std::string& path, const std::string& name, Value value) {
    return writeValues(root, path, {{name, std::move(value)}});
}

bool writeValues(Root root, const std::string& path,
                 const std::vector<std::pair<std::string, Value>>& values) {
    return updateHive(root, [&](Hive& hive) {
        Key& key = hive.create(path);
        for (const auto& [name, value] : values) {
            key.set(name, value);
        }
        return true;
    });
}

bool deleteKey(Root root, const std::string& path) {
    // remove returns false for an absent key, so the file is not rewritten and the caller gets
    // false.
    return updateHive(root, [&](Hive& hive) { return hive.remove(path); });
}

} // namespace platform::registry
