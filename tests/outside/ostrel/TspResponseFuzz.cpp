// libFuzzer target: arbitrary bytes as a time-stamp response; its status and token read
// back, the token as a SignedData with its TSTInfo (TokenReading.h), and the response
// encoded again. Nothing may crash or leak.
#include "TokenReading.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    OstrelInterface* f = ostrel::theInterface();
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    OstObject* response = nullptr;
    if (f->ops->CreateObject(f, OST_CLASS_TSP_RESPONSE, OST_IID_TSP_RESPONSE, &response) != OST_OK) {
        return 0;
    }
    if (response->ops->Decode(response, &blob) == OST_OK) {
        const auto* ops = reinterpret_cast<const OstTspResponseOps*>(response->ops);
        OstTspResponseFields fields{};
        ops->Fields(response, &fields);
        Blob token{};
        if (ops->Token(response, &token) == OST_OK) {
            readToken(token);
            f->ops->FreeBlob(f, &token);
        }
        Blob again{};
        if (response->ops->Encode(response, &again) == OST_OK) {
            f->ops->FreeBlob(f, &again);
        }
    }
    response->ops->Release(response);
    return 0;
}
