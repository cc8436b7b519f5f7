// Copies the work-parameters key of the current user to another hive (the machine-wide
// hive and the default user's), so that programs started under other accounts find the
// same settings. Password values are never copied: they are protected for the current
// user only and have no business in a hive that other users read.
#pragma once

#include "platform/RegistryStore.h"

#include <cstdint>
#include <string>

namespace veldan {

// True for the values that hold passwords.
bool isPasswordValue(const std::string& name);

// Copies source.root\path (every subkey, every value with its type and data) to
// destination\prefix+path in one transaction; password values are left out (and removed
// from the destination). 0, or 11 when the source is missing or the destination cannot
// be written.
int32_t mirrorParameters(platform::registry::Root sourceRoot, const std::string& path,
                         platform::registry::Root destination, const std::string& prefix);

// The library's work parameters mirrored to the machine-wide hive, then to the default
// user's; results ignored (the machine-wide hive may well be out of the user's reach).
void mirrorToOtherHives();

} // namespace veldan
