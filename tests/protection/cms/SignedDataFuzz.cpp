// libFuzzer target: arbitrary bytes as a signed message (ContentInfo and bare SignedMessage)
// and as one BER element; every reader runs over whatever decodes, and each signer is
// checked with the certificate it names (a stand-in provider whose digests are zero lets
// the checks go past the digest). Nothing may crash or leak.
#include "outside/ostrel/CmsSignedData.h"
#include "outside/ostrel/Factory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

int32_t zeroHash(VdCryptoProvider*, const uint8_t*, const uint8_t*, const void*, uint32_t,
                 uint8_t hash[32]) {
    std::memset(hash, 0, 32);
    return VD_CP_OK;
}
int32_t refuseSignature(VdCryptoProvider*, const VdCurveParameters*, const uint8_t*, const uint8_t*,
                        uint32_t, const uint8_t*) {
    return VD_CP_E_SIGNATURE;
}
int32_t acceptCurve(VdCryptoProvider*, VdCurveParameters*) {
    return VD_CP_OK;
}
int32_t anyCurve(VdParameterStore*, int32_t, int32_t, VdFieldRecord*, VdCurveRecord*) {
    return 1;
}

// The tables and the provider are static because the interface is given a pointer to them that is
// used long after this call.
VdCryptoProvider* standIn() {
    static VdCryptoProviderOps ops = [] {
        VdCryptoProviderOps o{};
        o.Hash = zeroHash;
        o.Verify = refuseSignature;
        o.CompleteParameters = acceptCurve;
        return o;
    }();
    static VdParameterStoreOps storeOps = [] {
        VdParameterStoreOps o{};
        o.BuiltInCurve = anyCurve;
        return o;
    }();
    static VdParameterStore store{&storeOps};
    static VdCryptoProvider provider{&ops, &store};
    return &provider;
}

void readAll(ostrel::SignedMessage& message) {
    OstObject* self = message.face();
    const auto* ops = reinterpret_cast<const OstCmsSignedDataOps*>(self->ops);
    char text[64];
    Blob out{};
    int32_t count = 0;
    ops->ContentType(self, text, sizeof text);
    if (ops->Content(self, &out) == OST_OK) {
        ostrel::freeBlob(&out);
    }
    ops->CertificateCount(self, &count);
    // Only the first eight entries are read, so an input with a huge set does not slow the run
    // down.
    for (int32_t i = 0; i < count && i < 8; ++i) {
        if (ops->Certificate(self, i, &out) == OST_OK) {
            ostrel::freeBlob(&out);
        }
    }
    ops->SignerCount(self, &count);
    auto fields = std::make_unique<OstSignerFields>();
    for (int32_t i = 0; i < count && i < 8; ++i) {
        ops->Signer(self, i, fields.get());
        if (ops->SignerToken(self, i, &out) == OST_OK) {
            ostrel::freeBlob(&out);
        }
        OstObject* cert = nullptr;
        if (ops->SignerCertificate(self, i, &cert) == OST_OK) {
            // A null pointer and an empty blob differ: no external content against one of zero
            // length. Both paths are tried.
            const Blob none{};
            ops->VerifySigner(self, i, cert, nullptr);
            ops->VerifySigner(self, i, cert, &none);
            // The certificate was handed out with a reference; without this release it would show
            // as a leak.
            cert->ops->Release(cert);
        }
    }
    if (ops->EncodeBare(self, &out) == OST_OK) {
        ostrel::freeBlob(&out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The length must fit the signed 32-bit field of Blob.
    if (size > 0x7fffffff) {
        return 0;
    }
    static const int32_t started = [] {
        ostrel::theInterface()->ops->SetCryptoProvider(ostrel::theInterface(), standIn());
        return 0;
    }();
    (void)started;
    Blob blob{static_cast<int32_t>(size), const_cast<uint8_t*>(data)};
    for (bool bare : {false, true}) {
        auto* message = new ostrel::SignedMessage();
        const int32_t r = bare ? message->decodeBare(data, size) : message->decode(&blob);
        if (r == OST_OK) {
            readAll(*message);
        }
        // Runs after a failed decode too, so a half-read object is also torn down.
        message->release();
    }
    size_t element = 0;
    bool indefinite = false;
    ostrel::berElement(data, size, element, indefinite);
    return 0;
}
