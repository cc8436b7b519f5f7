// The CMS figures: a signed message and an enveloped message of 10 MB made through the
// engine's operations (the test PKI's keys, the build's provider and Ostrel.so), beside
// GOST 34.311 over the same 10 MB through the same provider.
#include "CmsFigures.h"

#include "TestPki.h"

#include "protection/include/VdEngineCms.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

constexpr std::size_t kCmsSize = 10u << 20;

struct Ref {
    OstObject* object = nullptr;
    ~Ref() {
        if (object) {
            object->ops->Release(object);
        }
    }
};

void need(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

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
    const std::string bin = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    if (!env.open(bin, 7, error))
        throw std::runtime_error(error);
    VdCryptoProvider* p = env.provider();
    need(p->ops->SeedRng(p, nullptr, nullptr, nullptr) == VD_CP_OK, "seeding the provider");
    PkiEngine* e = env.engine();
    OstrelInterface* f = env.formats();
    Ref signerKey, signerCert, gatewayCert;
    for (const testca::Entity& entity : testca::makePki(env)) {
        Blob der{int32_t(entity.certificate.size()),
                 const_cast<uint8_t*>(entity.certificate.data())};
        if (entity.name == "director") {
            Blob container{int32_t(entity.container.size()),
                           const_cast<uint8_t*>(entity.container.data())};
            need(PkiOps_OpenKeyContainer(e)(e, f, &container, entity.password.c_str(),
                                            &signerKey.object) == 1,
                 "the signer's key");
            need(e->Ops->DecodeCertificate(e, f, &der, &signerCert.object) == 1, "certificate");
        } else if (entity.name == "gateway-norva") {
            need(e->Ops->DecodeCertificate(e, f, &der, &gatewayCert.object) == 1, "certificate");
        }
    }
    need(signerKey.object && gatewayCert.object, "the test PKI's owners");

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
