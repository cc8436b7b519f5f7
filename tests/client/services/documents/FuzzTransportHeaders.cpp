// Feeds arbitrary bytes to every reading path of the transport headers. A damaged header
// may only raise EClientError; anything else (a crash, a read past the end) is a fault.
#include "client/services/core/Interfaces.h"
#include "client/services/documents/TransportHeaders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)transport::DetectSignature(bytes);
    for (TSignatureType kind : {SIGNATURE_CRYPT, SIGNATURE_SIGN, SIGNATURE_STAMP,
                                SIGNATURE_TRASPORTABLE, SIGNATURE_PROTECTED}) {
        try {
            (void)transport::StripHeader(bytes, kind);
        } catch (const EClientError&) {
        }
    }
    try {
        (void)transport::StripAll(bytes);
    } catch (const EClientError&) {
    }
    try {
        (void)transport::TransportLines(bytes);
        (void)transport::ProtectedSignType(bytes);
    } catch (const EClientError&) {
    }
    return 0;
}
