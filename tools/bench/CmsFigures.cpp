// The CMS figures: a signed message and an enveloped message of 10 MB made through the
// engine's operations (the test PKI's keys, the build's provider and Ostrel.so), beside
// GOST 34.311 over the same 10 MB through the same provider.
#include "CmsFigures.h"

#include "TestPki.h"

#include "platform/DynamicLibrary.h"
#include "protection/include/VdEngineCms.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

using testca::need;
using testca::Ref;

constexpr std::size_t kCmsSize = 10u << 20;

// Milliseconds of the best of three runs of op.
template <class Op> double bestMs(Op op) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        op();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (round == 0 || ms < best)
            best = ms;
    }
    return best;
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
    figures.gost34311Ms = bestMs([&] {
        uint8_t hash[32];
        need(p->ops->Hash(p, nullptr, nullptr, content.data(), uint32_t(content.size()), hash) ==
                 VD_CP_OK,
             "hashing");
    });
    figures.signMs = bestMs([&] {
        Ref signedData;
        Blob out{};
        need(PkiOps_CreateSignedContent(e)(e, f, &data, 0, signerKey.object, signerCert.object,
                                           &signedData.object) == 1 &&
                 PkiOps_SignAndEncodeSignedData(e)(e, f, signedData.object, signerKey.object,
                                                   signerCert.object, &out) == 1,
             "signing");
        e->Ops->FreeBlob(e, &out);
    });
    figures.envelopeMs = bestMs([&] {
        Ref enveloped;
        Blob out{};
        need(PkiOps_CreateEnvelopedData(e)(e, f, &data, 0, signerKey.object, signerCert.object,
                                           &enveloped.object) == 1 &&
                 PkiOps_AddRecipient(e)(e, f, enveloped.object, gatewayCert.object) == 1 &&
                 PkiOps_EncodeEnvelopedData(e)(e, f, enveloped.object, &out) == 1,
             "enveloping");
        e->Ops->FreeBlob(e, &out);
    });
    return figures;
}

} // namespace bench
