// Passwords kept in the registry stand-in. The stored form is the user's data protection
// over the password's Windows-1251 bytes (a binary value); a plain string value from an
// older store is still taken as it stands. Both libraries read the same values, so the
// reading rule lives here once.
#pragma once

#include "platform/RegistryHive.h"

#include <optional>
#include <string>

namespace platform::registry {

// The password of a stored value, as UTF-8: a binary value is opened for the current
// user (an empty one is an empty password), a string is taken as it stands. nullopt for
// a value of another type or a block that does not open (another user's, damaged).
std::optional<std::string> readPassword(const Value& value);

// Overwrites a secret's bytes before the string lets go of them.
void wipeSecret(std::string& secret);

} // namespace platform::registry
