// libFuzzer target: stored passwords. Any bytes as the text form ("dp1:" and base64) or as
// a sealed binary value are opened or refused without a fault; and any password sealed
// for the user opens to the same text.
#include "platform/Cp1251.h"
#include "platform/DataProtection.h"
#include "platform/RegistryPassword.h"
#include "tests/FuzzFolder.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The user's key lives in a folder of the fuzzing run, never the user's own.
    const char* folder = fuzzing::privateFolder("fuzz-stored-password");
    if (::setenv("TARNEYA_CONFIG_DIR", folder, 1) != 0) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Bytes bytes(data, data + size);
    bool plain = false;
    (void)unprotectTextForUser(text, &plain);
    (void)unprotectTextForUser("dp1:" + text);
    (void)registry::readPassword(registry::Value::binary(bytes));
    if (registry::readPassword(registry::Value::string(text)) != text) {
        std::abort();
    }
    const Bytes sealed = protectForUser(bytes);
    if (sealed.empty() ||
        registry::readPassword(registry::Value::binary(sealed)) != cp1251ToUtf8(text)) {
        std::abort();
    }
    return 0;
}
