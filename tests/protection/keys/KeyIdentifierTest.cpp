// Key identifiers and key parameters as the national CAs write them: every identifier
// (subject and authority key identifiers, the key identifiers of a private key and of a
// request, the key-agreement key's identifier) is GOST 34.311 of the whole subjectPublicKey
// BIT STRING value (04 len key), and the DSTU 4145 parameters written into certificates and
// requests carry the S-box (dke) even when it is the default one. The expected values are
// computed here from the DER as OpenSSL reads it, not through the code under test.
#include "KeysFixture.h"

#include "outside/standards/SboxForms.h"
#include "platform/SafeFile.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace keys {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using RequestPtr = std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)>;

X509Ptr x509Of(const Bytes& der) {
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
}

Bytes bitStringValue(const X509_PUBKEY* info) {
    const unsigned char* bits = nullptr;
    int length = 0;
    EXPECT_EQ(X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, info), 1);
    return Bytes(bits, bits + length);
}

Bytes extensionOctets(X509* cert, int nid) {
    auto* value = static_cast<ASN1_OCTET_STRING*>(X509_get_ext_d2i(cert, nid, nullptr, nullptr));
    Bytes out;
    if (value) {
        out.assign(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
        ASN1_OCTET_STRING_free(value);
    }
    return out;
}

Bytes authorityKeyId(X509* cert) {
    auto* aki = static_cast<AUTHORITY_KEYID*>(
        X509_get_ext_d2i(cert, NID_authority_key_identifier, nullptr, nullptr));
    Bytes out;
    if (aki && aki->keyid) {
        out.assign(ASN1_STRING_get0_data(aki->keyid),
                   ASN1_STRING_get0_data(aki->keyid) + ASN1_STRING_length(aki->keyid));
    }
    AUTHORITY_KEYID_free(aki);
    return out;
}

// The value of a private extension given as an OID text (its OCTET STRING content).
Bytes privateExtension(X509* cert, const char* oid) {
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    const int index = X509_get_ext_by_OBJ(cert, object, -1);
    ASN1_OBJECT_free(object);
    if (index < 0) {
        return {};
    }
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(cert, index));
    return Bytes(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
}

// The key parameters (the DER of DSTU4145Params) of a SubjectPublicKeyInfo.
Bytes parametersOf(const X509_PUBKEY* info) {
    X509_ALGOR* algorithm = nullptr;
    EXPECT_EQ(X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, info), 1);
    int type = 0;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, algorithm);
    if (type != V_ASN1_SEQUENCE || !value) {
        return {};
    }
    const auto* sequence = static_cast<const ASN1_STRING*>(value);
    return Bytes(ASN1_STRING_get0_data(sequence),
                 ASN1_STRING_get0_data(sequence) + ASN1_STRING_length(sequence));
}

class KeyIdentifierTest : public KeysTest {
protected:
    Bytes gost(const Bytes& data) {
        Bytes hash(32);
        VdCryptoProvider* p = env.provider();
        EXPECT_EQ(p->ops->Hash(p, nullptr, nullptr, data.data(), static_cast<uint32_t>(data.size()),
                               hash.data()),
                  VD_CP_OK);
        return hash;
    }
    // The parameters end with the 64-byte default S-box in its dke form.
    static void expectDefaultDke(const Bytes& parameters, const char* what) {
        Bytes dke = {0x04, 0x40};
        dke.insert(dke.end(), standards::kDefaultDke, standards::kDefaultDke + 64);
        ASSERT_GE(parameters.size(), dke.size()) << what;
        EXPECT_TRUE(std::equal(dke.begin(), dke.end(), parameters.end() - 66)) << what;
    }
};

TEST_F(KeyIdentifierTest, AnIndependentCertificatesIdentifierIsTheHashOfTheWholeBitString) {
    auto der = platform::readFile(std::string(PROJECT_SOURCE_DIR) +
                                  "/tests/vectors/cms/signer-257.cert.der");
    ASSERT_TRUE(der);
    X509Ptr cert = x509Of(Bytes(der->begin(), der->end()));
    ASSERT_TRUE(cert);
    const Bytes bits = bitStringValue(X509_get_X509_PUBKEY(cert.get()));
    ASSERT_EQ(bits.size(), 35u); // 04 21 and the 33 key bytes of m = 257
    const Bytes ski = extensionOctets(cert.get(), NID_subject_key_identifier);
    EXPECT_EQ(gost(bits), ski);
    uint8_t id[32];
    ASSERT_TRUE(veldan::engine::keyIdOf(env.provider(), bits.data() + 2, 33, id));
    EXPECT_EQ(Bytes(id, id + 32), ski);
}

TEST_F(KeyIdentifierTest, EveryIdentifierWeWriteIsTheHashOfTheWholeBitString) {
    Owner ca;
    makeOwner("kid ca", false, "pw", ca);
    const Bytes caDer = issue(request(ca, "CN=Identifier CA", 1, 0), nullptr, ca.signature,
                              options(true));
    Held caCert(decodeCertificate(caDer));
    Owner owner;
    makeOwner("kid owner", true, "pw", owner);
    const Bytes requestDer = request(owner, "CN=Identifier Owner", 4, 0);
    const Bytes ownerDer = issue(requestDer, caCert.object, ca.signature, options());

    X509Ptr caX509 = x509Of(caDer);
    X509Ptr ownerX509 = x509Of(ownerDer);
    ASSERT_TRUE(caX509 && ownerX509);
    const Bytes caId = gost(bitStringValue(X509_get_X509_PUBKEY(caX509.get())));
    const Bytes ownerId = gost(bitStringValue(X509_get_X509_PUBKEY(ownerX509.get())));
    EXPECT_EQ(extensionOctets(caX509.get(), NID_subject_key_identifier), caId);
    EXPECT_EQ(authorityKeyId(caX509.get()), caId); // self-signed
    EXPECT_EQ(extensionOctets(ownerX509.get(), NID_subject_key_identifier), ownerId);
    EXPECT_EQ(authorityKeyId(ownerX509.get()), caId);

    // The key-agreement key: its SubjectPublicKeyInfo and identifier in private extensions.
    const Bytes agreementInfo = privateExtension(ownerX509.get(), OST_OID_EXT_AGREEMENT_KEY);
    const unsigned char* p = agreementInfo.data();
    std::unique_ptr<X509_PUBKEY, decltype(&X509_PUBKEY_free)> agreement(
        d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(agreementInfo.size())), X509_PUBKEY_free);
    ASSERT_TRUE(agreement);
    const Bytes agreementId = gost(bitStringValue(agreement.get()));
    Bytes agreementIdExtension = privateExtension(ownerX509.get(), OST_OID_EXT_AGREEMENT_KEY_ID);
    ASSERT_EQ(agreementIdExtension.size(), 34u);
    EXPECT_EQ(Bytes(agreementIdExtension.begin() + 2, agreementIdExtension.end()), agreementId);

    // The private key's identifiers and the request's.
    Blob container = view(owner.container);
    Held key;
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, "pw", &key.object), 1);
    uint8_t ids[2][32];
    ASSERT_EQ(PkiOps_GetPrivateKeyIds(e)(e, key.object, nullptr, nullptr, ids[0], ids[1]), 1);
    EXPECT_EQ(Bytes(ids[0], ids[0] + 32), ownerId);
    EXPECT_EQ(Bytes(ids[1], ids[1] + 32), agreementId);
    const unsigned char* q = requestDer.data();
    RequestPtr req(d2i_X509_REQ(nullptr, &q, static_cast<long>(requestDer.size())), X509_REQ_free);
    ASSERT_TRUE(req);
    EXPECT_EQ(gost(bitStringValue(X509_REQ_get_X509_PUBKEY(req.get()))), ownerId);
    Held requestObject(decodeRequest(requestDer));
    uint8_t requestIds[2][32];
    ASSERT_EQ(PkiOps_GetRequestInfo(e)(e, f, requestObject.object, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, requestIds[0], requestIds[1], nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
              1);
    EXPECT_EQ(Bytes(requestIds[0], requestIds[0] + 32), ownerId);
    EXPECT_EQ(Bytes(requestIds[1], requestIds[1] + 32), agreementId);

    // Both keys' parameters carry the default S-box, in the certificate and the request.
    expectDefaultDke(parametersOf(X509_get_X509_PUBKEY(ownerX509.get())), "certificate");
    expectDefaultDke(parametersOf(agreement.get()), "agreement key");
    expectDefaultDke(parametersOf(X509_REQ_get_X509_PUBKEY(req.get())), "request");
    // ... and what we write still checks and still matches the key.
    EXPECT_EQ(e->Ops->VerifyCertificate(e, caCert.object, nullptr), 1);
    Held ownerCert(decodeCertificate(ownerDer));
    EXPECT_EQ(e->Ops->VerifyCertificate(e, ownerCert.object, caCert.object), 1);
    EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e)(e, env.provider(), ownerCert.object, key.object), 1);
    EXPECT_EQ(PkiOps_VerifyRequest(e)(e, f, requestObject.object), 1);
}

} // namespace
} // namespace keys
