// libFuzzer target: arbitrary bytes as a certificate and as DSTU 4145 key parameters; every
// reader runs over whatever decodes. Nothing may crash or leak.
#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Keys.h"

#include <cstddef>
#include <cstdint>

// Runs the same input through two decoders, one after the other. The certificate is reached
// through its ops table, and its readers run only once Decode has returned OST_OK; their result
// codes are ignored except where an OK hands over something to give back. The key parameters
// object is decoded directly. Both objects are created for this input and released before the
// return, so nothing carries over to the next one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Blob lengths are int32_t, so a larger size would not survive the cast below.
    if (size > 0x7fffffff) {
        return 0;
    }
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    auto* cert = new ostrel::Certificate();
    if (cert->face()->ops->Decode(cert->face(), &blob) == OST_OK) {
        const auto* ops = reinterpret_cast<const OstCertificateOps*>(cert->face()->ops);
        OstObject* self = cert->face();
        char16_t wide[64];
        char text[64];
        uint8_t bytes[OST_KEY_SIZE];
        int32_t number = 0;
        int32_t other = 0;
        int32_t length = OST_KEY_SIZE;
        VdSystemTime a{};
        VdSystemTime b{};
        OstObject* parameters = nullptr;
        ops->IssuerName(self, wide, 64);
        ops->SubjectName(self, wide, 64);
        ops->Serial(self, bytes);
        ops->Validity(self, &a, &b);
        ops->KeyPeriod(self, &a, &b);
        // An OK also hands over a reference to the parameters object, which must be released or it
        // counts as a leak.
        if (ops->PublicKey(self, bytes, &length, &parameters) == OST_OK) {
            parameters->ops->Release(parameters);
        }
        ops->AuthorityKeyId(self, bytes);
        ops->SubjectKeyId(self, bytes);
        ops->KeyUsage(self, &number);
        ops->ExtKeyUsage(self, 0, text, 64);
        ops->Policy(self, 0, text, 64);
        ops->BasicConstraints(self, &number, &other);
        ops->CrlPoint(self, 0, text, 64);
        ops->AltName(self, 0, &number, wide, 64);
        ops->DirectoryAttribute(self, OST_OID_ATTR_EDRPOU, wide, 64);
        Blob name{};
        if (ops->NameDer(self, 1, &name) == OST_OK) {
            ostrel::freeBlob(&name);
        }
    }
    cert->release();
    auto* parameters = new ostrel::KeyParameters();
    parameters->decode(&blob);
    parameters->release();
    return 0;
}
