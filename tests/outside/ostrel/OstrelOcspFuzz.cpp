// libFuzzer target: arbitrary bytes as an OCSP response and as an OCSP request; the fields
// and carried certificates are read from whatever decodes. Nothing may crash or leak.
#include "outside/ostrel/Ocsp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    auto* response = new ostrel::OcspResponse();
    OstObject* self = response->face();
    const auto* ops = reinterpret_cast<const OstOcspResponseOps*>(self->ops);
    if (ops->base.Decode(self, &blob) == OST_OK) {
        static OstOcspResponseFields fields;
        if (ops->Fields(self, &fields) == OST_OK) {
            for (int32_t i = 0; i < fields.certificateCount && i < 64; ++i) {
                Blob cert{};
                if (ops->Certificate(self, i, &cert) == OST_OK) {
                    ostrel::freeBlob(&cert);
                }
            }
        }
    }
    response->release();
    auto* request = new ostrel::OcspRequest();
    if (request->face()->ops->Decode(request->face(), &blob) == OST_OK) {
        OstOcspRequestFields fields{};
        request->fields(fields);
    }
    request->release();
    return 0;
}
