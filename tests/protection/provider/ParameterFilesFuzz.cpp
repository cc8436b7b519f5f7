// libFuzzer target: the four protected parameter files through the store's reading slots.
// The first byte picks the kind (hashed or encrypted; S-box or parameter set) and whether
// the rest is the file as it stands or a body the harness seals as a good file is sealed,
// so that reading gets past the hash or the MAC to the curve check of a set. Every read
// ends without a fault, and what a sealed file gives back is its body.
#include "protection/provider/CryptoProvider.h"
#include "protection/provider/ParameterStore.h"
#include "tests/FuzzFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

CryptoProvider* provider = nullptr;
std::string file;

using Bytes = std::vector<uint8_t>;

Bytes sealHashed(const Bytes& body) {
    Bytes out = body;
    out.resize(body.size() + VD_CP_HASH_SIZE);
    if (provider->ops->Hash(provider, nullptr, nullptr, body.data(), uint32_t(body.size()),
                            out.data() + body.size()) != VD_CP_OK) {
        std::abort();
    }
    return out;
}

Bytes sealEncrypted(const Bytes& body) {
    Bytes out(body.size() + 8 + 4 + VD_CP_MAC_SIZE, 0);
    uint8_t* tail = out.data() + body.size();
    uint32_t padding = 0;
    if (provider->ops->ProtectBlock(provider, nullptr, nullptr, nullptr, nullptr,
                                    veldan::fileProtectionKey(), body.data(),
                                    uint32_t(body.size()), out.data(), tail, &padding,
                                    tail + 12) != VD_CP_OK) {
        std::abort();
    }
    for (int b = 0; b < 4; ++b) {
        tail[8 + b] = uint8_t(padding >> (8 * b));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = fuzzing::privateFolder("fuzz-parameter-files");
    provider = new CryptoProvider();
    if (provider->LoadFrom(PROJECT_BIN_DIR) != VD_CP_OK ||
        provider->SeedRng(nullptr, nullptr, nullptr) != VD_CP_OK) {
        std::abort();
    }
    file = std::string(folder) + "/parameters";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool encrypted = data[0] & 1;
    const bool set = data[0] & 2;
    const bool sealed = data[0] & 4;
    const size_t bodySize = set ? sizeof(VdParameterSet) : VD_CP_SBOX_SIZE;
    Bytes body(data + 1, data + size);
    Bytes bytes = body;
    if (sealed) {
        body.resize(bodySize);
        bytes = encrypted ? sealEncrypted(body) : sealHashed(body);
    }
    // A plain write: the reading is under test, and a flush to disk per input is slow.
    FILE* stream = std::fopen(file.c_str(), "wb");
    if (!stream || std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() ||
        std::fclose(stream) != 0) {
        std::abort();
    }
    VdParameterStore* store = provider->store;
    const VdParameterStoreOps& ops = *store->ops;
    Bytes out(bodySize, 0);
    int32_t read = 0;
    if (set) {
        auto* record = reinterpret_cast<VdParameterSet*>(out.data());
        read = encrypted ? ops.ReadEncryptedSet(store, file.c_str(), record)
                         : ops.ReadHashedSet(store, file.c_str(), record);
    } else {
        read = encrypted ? ops.ReadEncryptedSbox(store, file.c_str(), out.data())
                         : ops.ReadHashedSbox(store, file.c_str(), out.data());
    }
    // A sealed S-box always reads back; a sealed set only when its curve passes.
    if ((sealed && !set && read != 1) || (read == 1 && sealed && out != body)) {
        std::abort();
    }
    return 0;
}
