// The registry stand-in: one text file per hive (current user, local machine, users) in
// the registry-export form of RegistryHive.h, below <userConfigFolder>/registry/.
//
// Every change is one transaction: the hive file is locked (flock on a lock file beside
// it), read, changed in memory and written back atomically (temporary file created with
// mode 0600, fsync, rename), so a reader sees the hive before or after a change, never in
// between, and two writers never lose each other's values. A hive that cannot be written fails
// quietly (the call returns false); nothing here throws.
#pragma once

#include "platform/RegistryHive.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::registry {

enum class Root { CurrentUser, LocalMachine, Users };

// The classic predefined handle values, for records that carry a root across a C boundary.
constexpr uint32_t kHandleCurrentUser = 0x80000001u;
constexpr uint32_t kHandleLocalMachine = 0x80000002u;
constexpr uint32_t kHandleUsers = 0x80000003u;
// nullopt for a handle that names no hive of ours.
std::optional<Root> rootFromHandle(uint32_t handle);
uint32_t handleOfRoot(Root root);

const char* rootName(Root root); // "HKEY_CURRENT_USER", ...
// The file of a hive (the folder is created on first use).
std::string hiveFile(Root root);

// A consistent snapshot of a hive (an absent file is an empty hive). nullopt, with the
// reason in error, when the file exists but cannot be read or is refused: no regular file
// (a FIFO, a device), larger than kMaxHiveFileSize, or a key deeper than kMaxKeyDepth.
std::optional<Hive> loadHive(Root root, std::string* error = nullptr);

// Runs change on the hive under the exclusive lock and writes the result when change
// returns true. False, with the reason in error, when the hive cannot be locked, read or
// written, change refused or raised, or the result would pass the limits; the file is then
// as it was.
bool updateHive(Root root, const std::function<bool(Hive&)>& change,
                std::string* error = nullptr);

// Small conveniences over loadHive/updateHive.
bool keyExists(Root root, const std::string& path);
bool createKey(Root root, const std::string& path);
std::optional<Value> readValue(Root root, const std::string& path, const std::string& name);
bool writeValue(Root root, const std::string& path, const std::string& name, Value value);
// Writes several values of one key in one transaction, creating the key.
bool writeValues(Root root, const std::string& path,
                 const std::vector<std::pair<std::string, Value>>& values);
bool deleteKey(Root root, const std::string& path);

} // namespace platform::registry
