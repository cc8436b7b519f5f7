// libFuzzer target: arbitrary bytes as a time-stamp token (a SignedData ContentInfo): its
// signers, attributes, certificates, content and TSTInfo read back, its signing-certificate
// attribute compared, and it is encoded again. Nothing may crash or leak.
#include "outside/ostrel/Factory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7fffffff) {
        return 0;
    }
    OstrelInterface* f = ostrel::theInterface();
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    OstObject* token = nullptr;
    if (f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, &token) != OST_OK) {
        return 0;
    }
    if (token->ops->Decode(token, &blob) == OST_OK) {
        const auto* ops = reinterpret_cast<const OstSignedDataOps*>(token->ops);
        int32_t count = 0;
        ops->SignerCount(token, &count);
        for (int32_t i = 0; i < count && i < 4; ++i) {
            OstSignerId id;
            ops->Signer(token, i, &id);
            VdSystemTime time{};
            ops->SigningTime(token, i, &time);
            Blob value{};
            if (ops->Attribute(token, i, 0, OST_OID_TST_INFO, &value) == OST_OK) {
                f->ops->FreeBlob(f, &value);
            }
            Blob certificate{};
            if (ops->bundle.Certificate(token, 0, &certificate) == OST_OK) {
                ops->SigningCertificateMatches(token, i, &certificate);
                f->ops->FreeBlob(f, &certificate);
            }
        }
        char type[OST_OID_TEXT_SIZE];
        ops->ContentType(token, type, sizeof type);
        Blob content{};
        if (ops->Content(token, &content) == OST_OK) {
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
        Blob again{};
        if (token->ops->Encode(token, &again) == OST_OK) {
            f->ops->FreeBlob(f, &again);
        }
    }
    token->ops->Release(token);
    return 0;
}
