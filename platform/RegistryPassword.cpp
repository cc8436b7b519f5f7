// Reading stored passwords (see RegistryPassword.h).
#include "platform/RegistryPassword.h"

#include "platform/Cp1251.h"
#include "platform/DataProtection.h"

#include <openssl/crypto.h>

namespace platform::registry {

// Turns a stored value into UTF-8 text by its type, and overwrites the intermediate Windows-1251
// copies before they are released. The returned string is the caller's to pass to wipeSecret.
std::optional<std::string> readPassword(const Value& value) {
    if (value.type == ValueType::String) {
        return value.text;
    }
    if (value.type != ValueType::Binary) {
        return std::nullopt;
    }
    // Settled before unprotectForUser, so an empty block means an empty password and not a failed
    // opening.
    if (value.bytes.empty()) {
        return std::string();
    }
    auto opened = unprotectForUser(value.bytes);
    if (!opened) {
        return std::nullopt;
    }
    std::string cp(opened->begin(), opened->end());
    OPENSSL_cleanse(opened->data(), opened->size());
    std::string plain = cp1251ToUtf8(cp);
    wipeSecret(cp);
    return plain;
}

void wipeSecret(std::string& secret) {
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

} // namespace platform::registry
