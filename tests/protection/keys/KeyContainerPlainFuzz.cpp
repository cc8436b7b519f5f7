// libFuzzer target: the content of a key container as its decryption gives it (a private
// key: one or two key parts, each with its curve parameters, key and identifier), read by
// the same code that reads it after a password opened the container. Nothing may fault,
// and whatever is read writes back to bytes that read and write the same again.
#include "outside/ostrel/KeyContainer.h"

#include <cstdlib>
#include <cstring>

namespace {

// The key written out, or empty when it does not encode.
std::vector<uint8_t> encoded(ostrel::PrivateKey& key) {
    Blob out{};
    if (key.encode(&out) != OST_OK) {
        return {};
    }
    std::vector<uint8_t> bytes(out.Data, out.Data + out.Length);
    ostrel::freeBlob(&out);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* key = new ostrel::PrivateKey();
    if (key->decodeBytes(data, size) == OST_OK) {
        const std::vector<uint8_t> once = encoded(*key);
        if (!once.empty()) {
            auto* again = new ostrel::PrivateKey();
            if (again->decodeBytes(once.data(), once.size()) != OST_OK || encoded(*again) != once) {
                std::abort();
            }
            again->release();
        }
    }
    key->release();
    return 0;
}
