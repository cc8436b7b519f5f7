// See StorageFigures.h. The certificates are one certificate of the test PKI with 10,000
// serials (the storage reads, it does not check signatures); the CRL is signed for real.
#include "StorageFigures.h"
#include "Figures.h"

#include "TestPki.h"

#include "platform/DynamicLibrary.h"
#include "platform/SafeFile.h"
#include "protection/storage/CrlStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bench {

namespace {

// The offset of the 8 serial bytes in a certificate of the test PKI: tbsCertificate's
// version [0], then INTEGER of 8 bytes.
size_t serialOffset(const testca::Bytes& der) {
    // The match is A0 03 at the version, any three bytes, then 02 08, the tag and length of an
    // 8-byte INTEGER. With two outer headers of four bytes each (30 82 and a two-byte length), i
    // is 8 and the serial starts at 15. Nothing past offset 31 is tried, so a similar run of bytes
    // deeper in the certificate cannot match.
    for (size_t i = 0; i + 10 < der.size() && i < 32; ++i) {
        if (der[i] == 0xA0 && der[i + 1] == 0x03 && der[i + 5] == 0x02 && der[i + 6] == 0x08) {
            return i + 7;
        }
    }
    // A serial of another length ends here too, since the callers write at fixed offsets inside
    // eight bytes.
    throw std::runtime_error("no serial found in the certificate");
}

} // namespace

void storageFigures() {
    const std::string program = platform::executablePath();
    testca::Environment env;
    std::string error;
    // The engine's libraries are looked for in the program's own folder, which is the path up to
    // its last slash.
    if (!env.open(program.substr(0, program.rfind('/')), 1, error)) {
        throw std::runtime_error(error);
    }
    testca::PkiSettings settings;
    const std::vector<testca::Entity> pki = testca::makePki(env, settings);
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bench-storage-XXXXXX";
    if (!mkdtemp(pattern)) {
        throw std::runtime_error("no temporary folder");
    }
    const std::string folder = pattern;

    testca::Bytes cert = testca::entityNamed(pki, "director").certificate;
    const size_t at = serialOffset(cert);
    for (uint32_t i = 0; i < 10000; ++i) {
        // Only the low four serial bytes change, so length and layout stay as they were and one
        // buffer serves every file. For i = 300 they are 10 00 01 2C.
        cert[at + 4] = static_cast<uint8_t>(i >> 24) | 0x10;
        cert[at + 5] = static_cast<uint8_t>(i >> 16);
        cert[at + 6] = static_cast<uint8_t>(i >> 8);
        cert[at + 7] = static_cast<uint8_t>(i);
        platform::writeFileAtomic(folder + "/c" + std::to_string(i) + ".cer", cert.data(), cert.size());
    }
    // The CA goes into the same folder because the CRL look-ups below need it to check the CRL,
    // and it makes the expected count 10001.
    const testca::Entity& ca = testca::entityNamed(pki, "intermediate-ca");
    platform::writeFileAtomic(folder + "/intermediate-ca.cer", ca.certificate.data(), ca.certificate.size());

    veldan::storage::CertificateStore certificates(env.engine(), env.formats());
    auto start = Clock::now();
    int32_t r = certificates.Ops->Open(&certificates, folder.c_str(), 0, 0);
    figure("storage-open-10000-certificates", millisecondsSince(start), "ms");
    start = Clock::now();
    // Nothing was written to the folder since the first Open, so this times a reread of unchanged
    // files.
    certificates.Ops->Open(&certificates, nullptr, 0, 0);
    figure("storage-reread-10000-unchanged", millisecondsSince(start), "ms");
    int32_t count = 0;
    certificates.Ops->Count(&certificates, &count, 0, 0, 0);
    if (r != VD_STORAGE_OK || count != 10001) {
        throw std::runtime_error("the certificate folder did not open whole");
    }

    testca::CrlPlan plan;
    plan.number = 1;
    plan.thisUpdate = settings.now;
    // The CRL is in force for a day from settings.now, and the look-ups ask about that same
    // moment.
    plan.nextUpdate = testca::plusSeconds(settings.now, 86400);
    plan.entries.resize(100000);
    for (uint32_t i = 0; i < plan.entries.size(); ++i) {
        testca::CrlEntryPlan& entry = plan.entries[i];
        // The look-ups below build these four bytes in the same way, so the two places must change
        // together. Entry 70000 ends in 20 01 11 70.
        entry.serial[16] = static_cast<uint8_t>(i >> 24) | 0x20;
        entry.serial[17] = static_cast<uint8_t>(i >> 16);
        entry.serial[18] = static_cast<uint8_t>(i >> 8);
        entry.serial[19] = static_cast<uint8_t>(i);
        entry.time = testca::plusSeconds(settings.now, -3600);
        entry.reason = static_cast<int32_t>(i % 4);
    }
    start = Clock::now();
    const testca::Bytes crl = testca::makeCrl(env, ca, plan);
    figure("crl-make-100000-entries", millisecondsSince(start), "ms");
    platform::writeFileAtomic(folder + "/big.crl", crl.data(), crl.size());
    // The CRL storage is given a pointer to the certificate storage, which is declared earlier and
    // so is destroyed later.
    veldan::storage::CrlStore crls(env.engine(), env.formats(), &certificates);
    start = Clock::now();
    // This reuses r, which is tested only at the end, after the figures are printed and the folder
    // is removed.
    r = crls.Ops->Open(&crls, folder.c_str(), 0, 0);
    figure("crl-storage-open-100000-entries", millisecondsSince(start), "ms");
    char issuer[VD_ENGINE_NAME_SIZE];
    {
        // A CRL's issuer is its CA's subject, so the name to look up is read from the CA
        // certificate. The decoded object is ours to release.
        Blob der{static_cast<int32_t>(ca.certificate.size()), const_cast<uint8_t*>(ca.certificate.data())};
        OstObject* object = nullptr;
        PkiEngine* e = env.engine();
        e->Ops->DecodeCertificate(e, env.formats(), &der, &object);
        e->Ops->GetSubjectInfo(e, env.formats(), object, issuer, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        object->ops->Release(object);
    }
    // The first look-up checks the CRL against its CA (once); the figure is of the rest.
    uint8_t serial[20] = {};
    int32_t revoked = 0;
    crls.Ops->CheckRevocationAt(&crls, issuer, serial, &revoked, &settings.now, nullptr);
    int32_t found = 0;
    start = Clock::now();
    for (uint32_t i = 0; i < 100000; ++i) {
        // n runs over the even numbers from 0 to 199998 while the CRL lists 0 to 99999, so
        // look-ups with i below 50000 hit and the rest miss.
        const uint32_t n = i * 2; // half of them listed
        serial[16] = static_cast<uint8_t>(n >> 24) | 0x20;
        serial[17] = static_cast<uint8_t>(n >> 16);
        serial[18] = static_cast<uint8_t>(n >> 8);
        serial[19] = static_cast<uint8_t>(n);
        crls.Ops->CheckRevocationAt(&crls, issuer, serial, &revoked, &settings.now, nullptr);
        found += revoked;
    }
    const double elapsed = millisecondsSince(start);
    figure("crl-lookups-100000", elapsed, "ms");
    // Milliseconds for the whole loop become microseconds for one look-up: 50 ms would give 0.5
    // us.
    figure("crl-lookup", elapsed * 1000.0 / 100000, "us");
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, and removing before the
    // check leaves no folder behind when that check throws.
    std::filesystem::remove_all(folder, ignored);
    if (r != VD_STORAGE_OK || found == 0) {
        throw std::runtime_error("the CRL was not taken or not in force");
    }
}

} // namespace bench
