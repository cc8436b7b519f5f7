// libFuzzer target: arbitrary bytes as a time-stamp response; its status and token read
// back, and the token as a SignedData with its TSTInfo. Nothing may crash or leak.
#include "outside/ostrel/Factory.h"

#include <cstddef>
#include <cstdint>

namespace {

void readToken(const Blob& token) {
    OstrelInterface* f = ostrel::theInterface();
    OstObject* data = nullptr;
    if (f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, &data) != OST_OK) {
        return;
    }
    if (data->ops->Decode(data, &token) == OST_OK) {
        const auto* ops = reinterpret_cast<const OstSignedDataOps*>(data->ops);
        Blob content{};
        if (ops->Content(data, &content) == OST_OK) {
            OstObject* info = nullptr;
            if (f->ops->CreateObject(f, OST_CLASS_TST_INFO, OST_IID_TST_INFO, &info) == OST_OK) {
                OstTstInfoFields fields;
                if (info->ops->Decode(info, &content) == OST_OK) {
                    reinterpret_cast<const OstTstInfoOps*>(info->ops)->Fields(info, &fields);
                }
                info->ops->Release(info);
            }
            f->ops->FreeBlob(f, &content);
        }
    }
    data->ops->Release(data);
}

} // namespace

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
