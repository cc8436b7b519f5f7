// See StorageFixture.h.
#include "StorageFixture.h"

#include "platform/SafeFile.h"

#include <filesystem>

namespace storage {

namespace fs = std::filesystem;

// Gives each storage test its own temporary folder and a certificate store and CRL store built on
// one engine, then removes them afterwards. SetUp stops at the first failed ASSERT, so later
// members keep their defaults. Tests fill the folder through copyIn and put, and open the stores
// on it themselves. The remaining helpers call the engine to read names and serials out of DER
// certificates or to sign new ones, reporting failures through EXPECT, which lets the helper run
// on.
void StorageTest::SetUp() {
    pkiFolder = pki::folder();
    ASSERT_FALSE(pkiFolder.empty()) << "testca did not make the test PKI";
    std::string error;
    ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 23, error)) << error;
    e = env.engine();
    f = env.formats();
    entities = testca::readPki(env, pkiFolder, {"root-ca", "intermediate-ca"}, pki::settings());
    // mkdtemp overwrites the six X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/storage-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    certificates = std::make_unique<veldan::storage::CertificateStore>(e, f);
    // The CRL store takes a raw pointer to the certificate store, so that one has to exist first.
    crls = std::make_unique<veldan::storage::CrlStore>(e, f, certificates.get());
    // The lambda reads now at each call, so a test that assigns now moves both clocks.
    certificates->setClock([this] { return now; });
    crls->setClock([this] { return now; });
}

void StorageTest::TearDown() {
    // Reverse order of creation: the CRL store goes before the certificate store it points to.
    crls.reset();
    certificates.reset();
    std::error_code ignored;
    // Gives back owner rights a test may have taken away, as remove_all could not empty the folder
    // without them. TearDown also runs after a failed SetUp, hence the overloads that do not
    // throw.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
}

void StorageTest::copyIn(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        fs::copy_file(pkiFolder + "/" + name, folder + "/" + name, fs::copy_options::overwrite_existing);
    }
}

void StorageTest::put(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(platform::writeFileAtomic(folder + "/" + name, bytes.data(), bytes.size()));
}

bool StorageTest::exists(const std::string& name) const { return fs::exists(folder + "/" + name); }

std::vector<std::string> StorageTest::filesEnding(const std::string& extension) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        // The strict comparison skips a file named just like the extension, such as ".cer".
        if (name.size() > extension.size() && name.ends_with(extension)) {
            out.push_back(name);
        }
    }
    return out;
}

Bytes StorageTest::read(const std::string& name) const {
    auto bytes = platform::readFile(folder + "/" + name);
    // An unreadable file and an empty one both come back as empty bytes.
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

std::string StorageTest::issuerOf(const Bytes& certificate) {
    Blob der = view(certificate);
    Held cert;
    char issuer[VD_ENGINE_NAME_SIZE] = {};
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &der, &cert.object), 1);
    EXPECT_EQ(e->Ops->GetIssuerAndSerial(e, f, cert.object, issuer, nullptr, nullptr), 1);
    return issuer;
}

std::string StorageTest::subjectOf(const Bytes& certificate) {
    Blob der = view(certificate);
    Held cert;
    char subject[VD_ENGINE_NAME_SIZE] = {};
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &der, &cert.object), 1);
    EXPECT_EQ(e->Ops->GetSubjectInfo(e, f, cert.object, subject, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    return subject;
}

void StorageTest::serialOf(const Bytes& certificate, uint8_t serial[20]) {
    Blob der = view(certificate);
    Held cert;
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &der, &cert.object), 1);
    EXPECT_EQ(e->Ops->GetIssuerAndSerial(e, f, cert.object, nullptr, serial, nullptr), 1);
}

PkiIssueOptions StorageTest::optionsFrom(const SystemTime& from, const SystemTime& to,
                                         uint8_t serialByte) {
    PkiIssueOptions options{};
    options.serial[18] = 0x51;
    // With serialByte 7 the serial is eighteen zero bytes, then 51 07 in hex; certificates needing
    // distinct serials need distinct serialByte values.
    options.serial[19] = serialByte;
    options.notBefore = from;
    options.notAfter = to;
    options.pathLength = -1;
    options.keyUsage = -1;
    return options;
}

Bytes StorageTest::reissue(const std::string& name, const std::string& ca, PkiIssueOptions options) {
    Blob der = view(entity(name).certificate);
    Blob caDer = view(entity(ca).certificate);
    Held caCert;
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &caDer, &caCert.object), 1);
    Blob out{};
    EXPECT_EQ(PkiOps_ReissueCertificate(e)(e, f, &der, caCert.object, env.signer(*entity(ca).signatureKey),
                                           &options, &out),
              1);
    return take(out);
}

Bytes StorageTest::take(Blob& blob) {
    // Copy first: FreeBlob gives the engine's buffer back.
    Bytes out(blob.Data, blob.Data + blob.Length);
    e->Ops->FreeBlob(e, &blob);
    return out;
}

} // namespace storage
