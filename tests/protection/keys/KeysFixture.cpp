// See KeysFixture.h.
#include "KeysFixture.h"

namespace keys {

// Prepares the engine and format objects and carries an owner from raw keys to an issued
// certificate. SetUp must succeed first, since the other helpers work through e and f, and a fatal
// failure in it makes GoogleTest skip the test body. makeOwner fills an Owner, request() turns its
// key request into a certificate request, issue() turns that into a certificate, and the decode
// helpers give objects for reading. Output Blobs pass through take(), which copies the bytes
// before the engine frees them.
void KeysTest::SetUp() {
    std::string error;
    ASSERT_TRUE(env.open(PROJECT_BIN_DIR, 99, error)) << error;
    e = env.engine();
    f = env.formats();
}

Bytes KeysTest::take(Blob& blob) {
    Bytes out(blob.Data, blob.Data + blob.Length);
    e->Ops->FreeBlob(e, &blob);
    return out;
}

void KeysTest::makeOwner(const std::string& label, bool withAgreement, const char* password,
                         Owner& owner) {
    env.generateKey(label, owner.signature);
    owner.withAgreement = withAgreement;
    // The material only points into owner. The three null agreement fields stay null for an owner
    // with a signature key alone.
    PkiKeyMaterial material{&owner.signature.curve, owner.signature.privateKey,
                            owner.signature.publicKey, nullptr, nullptr, nullptr};
    if (withAgreement) {
        env.generateKey(label + " agreement", owner.agreement);
        material.agreementCurve = &owner.agreement.curve;
        material.agreementPrivateKey = owner.agreement.privateKey;
        material.agreementPublicKey = owner.agreement.publicKey;
    }
    Blob blob{};
    ASSERT_EQ(PkiOps_CreateKeyContainer(e)(e, f, env.provider(), &material, password, 0, &blob), 1);
    owner.container = take(blob);
    Blob container = view(owner.container);
    Held key;
    // The key request is made from a key object, which is obtained by opening the container just
    // written. This also proves that the password works.
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, password, &key.object), 1);
    ASSERT_EQ(PkiOps_CreateKeyRequest(e)(e, f, key.object, env.signer(owner.signature), &blob), 1);
    owner.keyRequest = take(blob);
}

Bytes KeysTest::request(Owner& owner, const char* subject, int32_t type, int32_t subtype,
                        const char* eku1, const char* eku2, const char* edrpou,
                        const char* urls, OstObject* caCert) {
    Blob keyRequest = view(owner.keyRequest);
    Blob out{};
    EXPECT_EQ(PkiOps_CreateCertificateRequest(e)(
                  e, f, caCert, env.signer(owner.signature), subject, &keyRequest, 0,
                  owner.withAgreement, 0, 1, eku1, eku2, edrpou, "", "", "", nullptr, 0, nullptr,
                  0, type, subtype, urls, &out),
              1);
    // ASSERT macros need a void function, so this helper uses EXPECT and returns empty Bytes on
    // failure.
    return out.Data ? take(out) : Bytes{};
}

// With a null caCert, caKey must be the requester's own key.
Bytes KeysTest::issue(const Bytes& request, OstObject* caCert, const testca::KeyPair& caKey,
                      PkiIssueOptions o) {
    Blob der = view(request);
    Blob out{};
    EXPECT_EQ(PkiOps_IssueCertificateFromRequest(e)(e, f, &der, caCert, env.signer(caKey), &o, &out),
              1);
    return out.Data ? take(out) : Bytes{};
}

PkiIssueOptions KeysTest::options(bool isCa) {
    PkiIssueOptions o{};
    o.serial[19] = 0x2A;
    o.notBefore = SystemTime{2025, 1, 0, 1, 0, 0, 0, 0};
    o.notAfter = SystemTime{2030, 1, 0, 1, 0, 0, 0, 0};
    o.isCa = isCa;
    // Here -1 stands for no value given, since 0 is a real path length that a test sets.
    o.pathLength = -1;
    o.keyUsage = -1;
    return o;
}

OstObject* KeysTest::decodeCertificate(const Bytes& der) {
    Blob blob = view(der);
    OstObject* cert = nullptr;
    // A failed decode gives nullptr.
    return e->Ops->DecodeCertificate(e, f, &blob, &cert) ? cert : nullptr;
}

OstObject* KeysTest::decodeRequest(const Bytes& der) {
    Blob blob = view(der);
    OstObject* request = nullptr;
    return PkiOps_DecodeRequest(e)(e, f, &blob, &request) ? request : nullptr;
}

} // namespace keys
