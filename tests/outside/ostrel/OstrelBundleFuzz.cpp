// libFuzzer target: arbitrary bytes as a certificate bundle (a signed-data ContentInfo);
// its certificates are listed, the first removed and the rest encoded again. Nothing may
// crash or leak.
#include "outside/ostrel/Factory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    ostrel::Object* bundle = ostrel::createObject(OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA);
    OstObject* self = bundle->face();
    const auto* ops = reinterpret_cast<const OstBundleOps*>(self->ops);
    if (ops->base.Decode(self, &blob) == OST_OK) {
        int32_t count = 0;
        ops->CertificateCount(self, &count);
        for (int32_t i = 0; i < count && i < 256; ++i) {
            Blob cert{};
            if (ops->Certificate(self, i, &cert) == OST_OK) {
                ostrel::freeBlob(&cert);
            }
        }
        if (count > 0) {
            ops->RemoveCertificate(self, 0);
        }
        Blob again{};
        if (ops->base.Encode(self, &again) == OST_OK) {
            ostrel::freeBlob(&again);
        }
    }
    bundle->release();
    return 0;
}
