// See CertificateFigures.h. The certificate is the director's of the test PKI with the
// names added (its signature no longer checks; nothing here checks it).
#include "CertificateFigures.h"
#include "EditedCertificate.h"

#include "TestPki.h"

#include "platform/DynamicLibrary.h"
#include "protection/engine/PkiEngine.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// The certificate with `count` subject alternative names, e-mail addresses and DNS names
// by turns.
testca::Bytes withAltNames(const testca::Bytes& der, int count) {
    return editedCertificate(der, [count](X509* cert) {
        // The stack owns its names: the deleter frees each pushed element along with the stack, on
        // every way out of the lambda.
        std::unique_ptr<GENERAL_NAMES, void (*)(GENERAL_NAMES*)> names(
            sk_GENERAL_NAME_new_null(),
            [](GENERAL_NAMES* n) { sk_GENERAL_NAME_pop_free(n, GENERAL_NAME_free); });
        if (!names) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const std::string text = i % 2 ? "host" + std::to_string(i) + ".example.ua"
                                           : "user" + std::to_string(i) + "@example.ua";
            GENERAL_NAME* name = GENERAL_NAME_new();
            ASN1_IA5STRING* value = ASN1_IA5STRING_new();
            ASN1_STRING_set(value, text.data(), static_cast<int>(text.size()));
            // The set0 call hands value over to name, and the push below hands name to the stack,
            // so neither is freed here.
            GENERAL_NAME_set0_value(name, i % 2 ? GEN_DNS : GEN_EMAIL, value);
            sk_GENERAL_NAME_push(names.get(), name);
        }
        // The extension gets its own DER encoding of the names, so the stack can go when the
        // lambda returns. The replace flag also adds the extension where the certificate has none.
        return X509_add1_ext_i2d(cert, NID_subject_alt_name, names.get(), 0,
                                 X509V3_ADD_REPLACE) == 1;
    });
}

} // namespace

void certificateFigures() {
    const std::string program = platform::executablePath();
    testca::Environment env;
    std::string error;
    if (!env.open(program.substr(0, program.rfind('/')), 1, error)) {
        throw std::runtime_error(error);
    }
    testca::PkiSettings settings;
    const std::vector<testca::Entity> pki = testca::makePki(env, settings);
    const testca::Bytes der = withAltNames(testca::entityNamed(pki, "director").certificate, 10000);
    PkiEngine* e = env.engine();
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
        OstObject* cert = nullptr;
        char email[VD_ENGINE_TEXT_SIZE];
        char dns[VD_ENGINE_TEXT_SIZE];
        // The second call needs the certificate the first one decodes. If either fails, read is
        // false and the text buffers, which start uninitialised, are not looked at below.
        const bool read = e->Ops->DecodeCertificate(e, env.formats(), &blob, &cert) == 1 &&
                          e->Ops->GetSubjectInfo(e, env.formats(), cert, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, dns, email, nullptr,
                                                 nullptr, nullptr, nullptr) == 1;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Released by the pointer and not by read, since decoding may succeed and the owner
        // information still fail. The time is already taken, so the release is not in it.
        if (cert) {
            cert->ops->Release(cert);
        }
        // The names are e-mail addresses and DNS names by turns: the last e-mail address
        // read is the last one inside the engine's bound.
        const int lastEmail = (veldan::engine::kSubjectAltNameLimit - 1) / 2 * 2;
        // Dividing and multiplying by 2 rounds the last index down to an even one: a bound of 100
        // would give 98, one of 101 would give 100. This holds while the bound is no more than the
        // 10,000 names made.
        if (!read || email != "user" + std::to_string(lastEmail) + "@example.ua") {
            throw std::runtime_error("the owner information was not read");
        }
        // The first round sets best outright, because its starting 0 would win every comparison.
        best = round == 0 ? ms : std::min(best, ms);
    }
    std::printf("subject-info-10000-alt-names: %.1f ms\n", best);
    std::fflush(stdout);
}

} // namespace bench
