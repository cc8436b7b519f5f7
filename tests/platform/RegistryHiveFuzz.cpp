// libFuzzer target: any text given to the hive reader must parse (or be refused) without a
// fault, and what it kept must survive its own text form unchanged.
#include "platform/RegistryHive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto hive = platform::registry::Hive::parse("HKEY_CURRENT_USER", text);
    if (!hive) {
        return 0;
    }
    std::string once = hive->serialize();
    auto again = platform::registry::Hive::parse("HKEY_CURRENT_USER", once);
    if (!again || again->serialize() != once) {
        std::abort();
    }
    return 0;
}
