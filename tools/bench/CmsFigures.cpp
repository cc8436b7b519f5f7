// The CMS figures: a signed message and an enveloped message of 10 MB made through the
// engine's operations (the test PKI's keys, the build's provider and Ostrel.so), beside
// GOST 34.311 over the same 10 MB through the same provider; and messages with large
// certificate sets. The sets of 100 KB and 1 MB hold copies of another owner's certificate
// (each read in full, none the signer's) besides the signer's own; the padded megabyte is
// of elements that are no certificates: 258 bytes each up to the set's bound, and empty
// ones, the cheapest there are to send, past it.
#include "CmsFigures.h"
#include "Figures.h"

#include "TestPki.h"

#include "platform/DynamicLibrary.h"
#include "protection/include/VdEngineCms.h"
#include "tests/protection/DerPieces.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

using testca::need;
using testca::Ref;

constexpr std::size_t kCmsSize = 10u << 20;

// Reads the message and takes its signer's certificate, as every received receipt is read;
// false when the message is refused.
bool signerOf(PkiEngine* e, OstrelInterface* f, const testca::Bytes& message) {
    Blob der = testca::view(message);
    PkiSignedMessageInfo info{};
    if (PkiOps_DecodeSignedMessage(e)(e, f, &der, &info) != 1) {
        return false;
    }
    Ref signedData;
    signedData.object = info.signedData;
    Ref signer;
    need(PkiOps_GetSignerCertificate(e)(e, f, signedData.object, 0, &signer.object) == 1,
         "the signer's certificate behind the set");
    return true;
}

// The figures of the certificate set (CmsFigures.h), signed by the key for cert; other is
// another owner's certificate.
void certificateSetFigures(PkiEngine* e, OstrelInterface* f, OstObject* key, OstObject* cert,
                           const testca::Bytes& other) {
    const testca::Bytes content(1000, 'r');
    Blob data = testca::view(content);

    for (const std::size_t size : {std::size_t(100) << 10, std::size_t(1) << 20}) {
        Ref signedData;
        need(PkiOps_CreateSignedContent(e)(e, f, &data, 0, key, cert, &signedData.object) == 1,
             "a signed message");
        const auto* ops = reinterpret_cast<const OstCmsSignedDataOps*>(signedData.object->ops);
        Blob copy = testca::view(other);
        for (std::size_t held = 0; held < size; held += other.size()) {
            need(ops->AddCertificate(signedData.object, &copy) == 0, "a certificate of the set");
        }
        Blob out{};
        need(PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, key, cert, &out) == 1,
             "signing");
        const testca::Bytes message = testca::take(e, out);
        const std::string name = size < (1u << 20) ? "100kb" : "1mb";
        figure("cms-signer-certificate-" + name + "-set",
               bestMilliseconds([&] { need(signerOf(e, f, message), "the message read"); }), "ms");
    }

    // A megabyte of elements that are no certificates in front of the signer's: as many as
    // the bound lets in (each read as a certificate and refused), and empty ones past it.
    Blob out{};
    Ref signedData;
    need(PkiOps_CreateSignedContent(e)(e, f, &data, 0, key, cert, &signedData.object) == 1 &&
             PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, key, cert, &out) == 1,
         "a signed message");
    const testca::Bytes message = testca::take(e, out);
    auto paddedWith = [&](std::size_t elementSize) {
        testca::Bytes padding((std::size_t(1) << 20) / elementSize * elementSize, 0);
        for (std::size_t i = 0; i < padding.size(); i += elementSize) {
            padding[i] = 0x30; // SEQUENCE, its length byte 0x00 or 0x81 and one more
            if (elementSize > 2) {
                padding[i + 1] = 0x81;
                padding[i + 2] = static_cast<uint8_t>(elementSize - 3);
            }
        }
        return derpieces::withCertificatesAfter(message, padding);
    };
    const testca::Bytes atBound = paddedWith(258);
    figure("cms-signer-certificate-1mb-set-at-the-bound",
           bestMilliseconds([&] { need(signerOf(e, f, atBound), "the message read"); }), "ms");
    const testca::Bytes pastBound = paddedWith(2);
    figure("cms-refuse-1mb-set-of-empty-elements",
           bestMilliseconds([&] { need(!signerOf(e, f, pastBound), "the message refused"); }),
           "ms");
}

} // namespace

CmsFigures cmsFigures() {
    testca::Environment env;
    std::string error;
    const std::string program = platform::executablePath();
    if (!env.open(program.substr(0, program.rfind('/')), 7, error))
        throw std::runtime_error(error);
    VdCryptoProvider* p = env.provider();
    need(p->ops->SeedRng(p, nullptr, nullptr, nullptr) == VD_CP_OK, "seeding the provider");
    PkiEngine* e = env.engine();
    OstrelInterface* f = env.formats();
    const std::vector<testca::Entity> pki = testca::makePki(env);
    const testca::Entity& director = testca::entityNamed(pki, "director");
    Ref signerKey, signerCert, gatewayCert;
    Blob container = testca::view(director.container);
    Blob signerDer = testca::view(director.certificate);
    Blob gatewayDer = testca::view(testca::entityNamed(pki, "gateway-norva").certificate);
    need(PkiOps_OpenKeyContainer(e)(e, f, &container, director.password.c_str(),
                                    &signerKey.object) == 1 &&
             e->Ops->DecodeCertificate(e, f, &signerDer, &signerCert.object) == 1 &&
             e->Ops->DecodeCertificate(e, f, &gatewayDer, &gatewayCert.object) == 1,
         "the test PKI's owners");

    std::vector<uint8_t> content(kCmsSize);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = uint8_t((29 * i + 7) % 256);
    Blob data{int32_t(content.size()), content.data()};

    CmsFigures figures;
    figures.gost34311Ms = bestMilliseconds([&] {
        uint8_t hash[32];
        need(p->ops->Hash(p, nullptr, nullptr, content.data(), uint32_t(content.size()), hash) ==
                 VD_CP_OK,
             "hashing");
    });
    figures.signMs = bestMilliseconds([&] {
        Ref signedData;
        Blob out{};
        need(PkiOps_CreateSignedContent(e)(e, f, &data, 0, signerKey.object, signerCert.object,
                                           &signedData.object) == 1 &&
                 PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, signerKey.object,
                                                   signerCert.object, &out) == 1,
             "signing");
        e->Ops->FreeBlob(e, &out);
    });
    figures.envelopeMs = bestMilliseconds([&] {
        Ref enveloped;
        Blob out{};
        need(PkiOps_CreateEnvelopedData(e)(e, f, &data, 0, signerKey.object, signerCert.object,
                                           &enveloped.object) == 1 &&
                 PkiOps_AddRecipient(e)(e, f, enveloped.object, gatewayCert.object) == 1 &&
                 PkiOps_EncodeEnvelopedData(e)(e, f, enveloped.object, &out) == 1,
             "enveloping");
        e->Ops->FreeBlob(e, &out);
    });
    certificateSetFigures(e, f, signerKey.object, signerCert.object,
                          testca::entityNamed(pki, "accountant").certificate);
    return figures;
}

} // namespace bench
