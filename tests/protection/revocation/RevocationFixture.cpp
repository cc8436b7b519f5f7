// See RevocationFixture.h.
#include "RevocationFixture.h"

#include "platform/SafeFile.h"

#include <cstdlib>
#include <filesystem>

namespace revocation {

// The order matters: the engine and formats come from env, so it must be open first, and readPki
// needs both env and the folder. A failed ASSERT ends SetUp and the test body does not run.
void RevocationTest::SetUp() {
    folder = pki::folder();
    ASSERT_FALSE(folder.empty()) << "testca did not make the test PKI";
    std::string error;
    ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 17, error)) << error;
    e = env.engine();
    f = env.formats();
    entities = testca::readPki(env, folder, {"root-ca", "intermediate-ca", "ocsp", "tsp"},
                               pki::settings());
    // mkdtemp writes the final name over the XXXXXX, so the pattern must be a writable array and
    // not a literal.
    char pattern[] = "/tmp/revocation-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch = pattern;
}

void RevocationTest::TearDown() {
    // The error code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

// A file that can't be read is recorded as a failure and comes back as empty bytes.
Bytes RevocationTest::file(const std::string& name) {
    auto bytes = platform::readFile(folder + "/" + name);
    EXPECT_TRUE(bytes) << name;
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

OstObject* RevocationTest::certificate(const std::string& name) {
    Blob der = view(entity(name).certificate);
    OstObject* cert = nullptr;
    EXPECT_EQ(e->Ops->DecodeCertificate(e, f, &der, &cert), 1) << name;
    return cert;
}

// Returns null without recording a failure, because some tests hand in damaged CRLs on purpose.
OstObject* RevocationTest::decodeCrl(const Bytes& der) {
    Blob blob = view(der);
    OstObject* crl = nullptr;
    return PkiOps_DecodeCrl(e)(e, f, &blob, &crl) ? crl : nullptr;
}

Bytes RevocationTest::take(Blob& blob) {
    // The bytes must be copied before the blob is freed, as the engine owns that memory.
    Bytes out(blob.Data, blob.Data + blob.Length);
    e->Ops->FreeBlob(e, &blob);
    return out;
}

std::string RevocationTest::temporaryFile(const std::string& name, const Bytes& bytes) {
    // A name used twice in one test means the same path, so the later bytes replace the earlier
    // ones.
    const std::string path = scratch + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomic(path, bytes.data(), bytes.size()));
    return path;
}

// Returns what std::system gives, which is not the plain exit code on every platform; the tests
// only compare it with 0, success.
int RevocationTest::run(const std::string& command) { return std::system(command.c_str()); }

} // namespace revocation
