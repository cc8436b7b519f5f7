// libFuzzer target: arbitrary bytes as a CRL; its information and every entry are read
// from whatever decodes, and it is signed again (issuer and key identifier replaced).
// Nothing may crash or leak.
#include "outside/ostrel/Crl.h"

#include <cstddef>
#include <cstdint>

namespace {

int32_t signNothing(OstSigner*, const uint8_t*, uint32_t, uint8_t* signature, uint32_t size,
                    uint32_t* length) {
    for (uint32_t i = 0; i < 64 && i < size; ++i) {
        signature[i] = static_cast<uint8_t>(i + 1);
    }
    *length = 64;
    return 0;
}

const OstSignerOps kSignerOps = {signNothing};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    auto* crl = new ostrel::Crl();
    OstObject* self = crl->face();
    const auto* ops = reinterpret_cast<const OstCrlOps*>(self->ops);
    if (ops->base.Decode(self, &blob) == OST_OK) {
        static OstCrlInfo info;
        if (ops->Info(self, &info) == OST_OK) {
            OstCrlEntry entry{};
            for (int32_t i = 0; i < info.entryCount && i < 4096; ++i) {
                ops->Entry(self, i, &entry);
            }
        }
        Blob issuer{};
        if (ops->IssuerDer(self, &issuer) == OST_OK) {
            ostrel::freeBlob(&issuer);
        }
        OstSigner signer{&kSignerOps};
        const uint8_t keyId[OST_KEY_ID_SIZE] = {1};
        ops->Sign(self, u"CN=Fuzz, C=UA", keyId, &signer);
    }
    crl->release();
    return 0;
}
