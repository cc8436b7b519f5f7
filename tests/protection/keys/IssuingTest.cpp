// Issuing: the certificate-type byte per owner kind; the extended key usages of an issued
// certificate are those asked for and never the CA's; the enhanced marker follows the CA;
// an issued certificate verifies against its CA and matches its request and key; a
// request whose signature does not check is not issued.
#include "KeysFixture.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

namespace keys {
namespace {

// Each test builds owners with makeOwner, turns them into request DER with request(), and passes
// that to issue() together with the CA's certificate object and key. A null CA object makes a
// self-signed certificate, so a test's CA comes first and serves as issuer for what follows. The
// resulting DER is decoded again and its fields are read back through the engine's tables, so the
// checks see the encoded certificate and not the options that went in. extKeyUsages supports this
// by asking for index 0, 1, 2 and so on until the getter stops returning 1, which gives an empty
// list when there are none.
std::vector<std::string> extKeyUsages(PkiEngine* e, OstObject* cert) {
    std::vector<std::string> out;
    char oid[VD_ENGINE_TEXT_SIZE];
    for (int32_t i = 0; e->Ops->GetExtKeyUsage(e, cert, i, oid) == 1; ++i) {
        out.emplace_back(oid);
    }
    return out;
}

TEST_F(KeysTest, CertificateTypeBytePerKind) {
    Owner ca;
    makeOwner("type ca", false, "pw", ca);
    Bytes caDer = issue(request(ca, "CN=Type CA", 1, 0), nullptr, ca.signature, options(true));
    Held caCert(decodeCertificate(caDer));
    EXPECT_EQ(testca::certificateTypeByte(caDer), 113);
    Owner owner;
    makeOwner("type owner", false, "pw", owner);
    // One request of type 4 serves every row below, so a row such as 3/0 giving 17 instead of 19
    // shows that the type in the options overrides the one in the request.
    const Bytes plain = request(owner, "CN=Kinds", 4, 0);
    struct Case {
        int32_t type, subtype;
        bool isCa;
        int expected;
    };
    // Columns are type, subtype, isCa and the expected byte. Type 1 gives 113 only together with
    // isCa, and type 2 gives 17 for subtypes 1 to 4 but 0 for the subtypes on either side, 0 and
    // 5.
    const Case cases[] = {{1, 0, true, 113}, {1, 0, false, 0}, {2, 0, false, 0},
                          {2, 1, false, 17}, {2, 2, false, 17}, {2, 3, false, 17},
                          {2, 4, false, 17}, {2, 5, false, 0},  {3, 0, false, 17},
                          {4, 0, false, 19}, {5, 0, false, 0}};
    for (const Case& c : cases) {
        PkiIssueOptions o = options(c.isCa);
        o.type = c.type;
        o.subtype = c.subtype;
        Bytes der = issue(plain, caCert.object, ca.signature, o);
        EXPECT_EQ(testca::certificateTypeByte(der), c.expected) << c.type << "/" << c.subtype;
        Held cert(decodeCertificate(der));
        // Starting at -1 keeps an output that was never written from passing as either expected
        // value, 0 or 1.
        int32_t isCa = -1, path = 0;
        ASSERT_EQ(e->Ops->GetBasicConstraints(e, cert.object, &isCa, &path), 1);
        EXPECT_EQ(isCa, c.isCa ? 1 : 0);
    }
    // Without a type in the options, the request's subject type decides.
    EXPECT_EQ(testca::certificateTypeByte(issue(request(owner, "CN=Tsp", 2, 2), caCert.object, ca.signature,
                                    options())),
              17);
}

TEST_F(KeysTest, IssuedCertificatesNeverTakeTheCasExtendedKeyUsages) {
    Owner root;
    makeOwner("eku root", false, "pw", root);
    PkiIssueOptions caOptions = options(true);
    // Each OID ends with a NUL and the literal's own terminator closes the list. The text is split
    // into two literals because "\0" directly followed by the digit 1 would be read as the octal
    // escape \01.
    caOptions.extKeyUsages = "1.3.6.1.5.5.7.3.9\0" "1.3.6.1.5.5.7.3.8\0";
    Bytes caDer = issue(request(root, "CN=EKU CA", 1, 0), nullptr, root.signature, caOptions);
    Held ca(decodeCertificate(caDer));
    // The CA must really carry two usages, otherwise the empty list expected below would prove
    // nothing about inheritance.
    ASSERT_EQ(extKeyUsages(e, ca.object).size(), 2u);

    Owner owner;
    makeOwner("eku owner", false, "pw", owner);
    Held none(decodeCertificate(issue(request(owner, "CN=No EKU", 4, 0), ca.object,
                                      root.signature, options())));
    EXPECT_TRUE(extKeyUsages(e, none.object).empty());
    // Here the usage comes from the request, as options() leaves its own list null.
    Held asked(decodeCertificate(issue(request(owner, "CN=Seal", 4, 0, "1.2.804.2.1.1.1.3.9"),
                                       ca.object, root.signature, options())));
    EXPECT_EQ(extKeyUsages(e, asked.object), std::vector<std::string>{"1.2.804.2.1.1.1.3.9"});
    // A list in the options replaces the request's usage and is not merged with it: exactly one
    // OID is expected, the one ending in 10.
    PkiIssueOptions given = options();
    given.extKeyUsages = "1.3.6.1.5.5.7.3.10\0";
    Held overridden(decodeCertificate(issue(request(owner, "CN=Seal", 4, 0, "1.2.804.2.1.1.1.3.9"),
                                            ca.object, root.signature, given)));
    EXPECT_EQ(extKeyUsages(e, overridden.object), std::vector<std::string>{"1.3.6.1.5.5.7.3.10"});
}

TEST_F(KeysTest, IssuedCertificateVerifiesAndMatchesItsRequestAndKey) {
    Owner root;
    makeOwner("issue root", false, "pw", root);
    PkiIssueOptions caOptions = options(true);
    // Only the CA is marked. The owner's certificate is issued with plain options(), where
    // enhanced is 0, so the mark of 1 read from it later can only have come from the CA.
    caOptions.enhanced = 1;
    caOptions.pathLength = 0;
    Bytes caDer = issue(request(root, "CN=Issuing CA, C=UA", 1, 0), nullptr, root.signature,
                        caOptions);
    Held ca(decodeCertificate(caDer));
    ASSERT_NE(ca.object, nullptr);
    EXPECT_EQ(e->Ops->IsSelfIssued(e, ca.object), 1);
    EXPECT_EQ(e->Ops->VerifyCertificate(e, ca.object, ca.object), 1);

    Owner owner;
    makeOwner("issue owner", true, "owner pw", owner);
    Bytes requestDer = request(owner, "CN=Issued, O=Firm, C=UA", 4, 0, "", "", "11223344",
                               "http://crl.example/ca.crl\0", ca.object);
    Bytes der = issue(requestDer, ca.object, root.signature, options());
    Held cert(decodeCertificate(der));
    ASSERT_NE(cert.object, nullptr);
    EXPECT_EQ(e->Ops->VerifyCertificate(e, cert.object, ca.object), 1);
    Held request(decodeRequest(requestDer));
    EXPECT_EQ(PkiOps_CertificateMatchesRequest(e)(e, cert.object, request.object), 1);
    // The CA certificate holds the root's key, so it must not match the owner's request, nor the
    // owner's private key below.
    EXPECT_EQ(PkiOps_CertificateMatchesRequest(e)(e, ca.object, request.object), 0);
    Blob container = view(owner.container);
    Held key;
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, "owner pw", &key.object), 1);
    EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e)(e, env.provider(), cert.object, key.object), 1);
    EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e)(e, env.provider(), ca.object, key.object), 0);

    // Fields: issuer and authority key from the CA, the marker inherited, the URL and code.
    char issuer[VD_ENGINE_NAME_SIZE];
    uint8_t serial[20], authority[32], caKeyId[32];
    ASSERT_EQ(e->Ops->GetIssuerAndSerial(e, f, cert.object, issuer, serial, authority), 1);
    EXPECT_STREQ(issuer, "CN=Issuing CA, C=UA");
    // Only the subject key identifier is wanted, and the getter accepts null for the other
    // outputs. The issued certificate must name this same value as its authority key.
    ASSERT_EQ(e->Ops->GetSubjectInfo(e, f, ca.object, nullptr, caKeyId, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(std::memcmp(authority, caKeyId, 32), 0);
    int32_t mark = 0;
    ASSERT_EQ(e->Ops->GetEnhancedMark(e, cert.object, &mark), 1);
    EXPECT_EQ(mark, 1);
    char text[VD_ENGINE_TEXT_SIZE];
    ASSERT_EQ(e->Ops->GetPolicy(e, cert.object, 0, text), 1);
    EXPECT_STREQ(text, "1.2.804.2.1.1.1.2.2");
    ASSERT_EQ(e->Ops->GetCrlPoint(e, cert.object, 0, text), 1);
    EXPECT_STREQ(text, "http://crl.example/ca.crl");
    int32_t flags = 0;
    ASSERT_EQ(e->Ops->GetKeyUsage(e, cert.object, &flags), 1);
    // The value is 16 + 2 = 18. options() sets keyUsage to -1, so these bits are not a value given
    // by the options.
    EXPECT_EQ(flags, (1 << 4) | (1 << 1)); // key agreement and non-repudiation asked for

    // A request whose signature does not check is not issued.
    Bytes broken = requestDer;
    // The signature is the last field of a PKCS#10 request, so flipping a bit three bytes from the
    // end changes the signature value and leaves the DER lengths intact. The refusal therefore
    // comes from the signature check and not from parsing.
    broken[broken.size() - 3] ^= 0x01;
    Blob blob = view(broken);
    PkiIssueOptions o = options();
    Blob out{};
    // Called directly because issue() itself expects success and would fail the test.
    EXPECT_EQ(PkiOps_IssueCertificateFromRequest(e)(e, f, &blob, ca.object, env.signer(root.signature),
                                                    &o, &out),
              0);
    EXPECT_EQ(out.Data, nullptr);
}

TEST_F(KeysTest, ReissuedCertificateKeepsItsSubjectAndKeysButNotTheCasUsages) {
    Owner root;
    makeOwner("reissue root", false, "pw", root);
    PkiIssueOptions caOptions = options(true);
    // This usage differs from the owner's, so one taken over from the CA would show up as a wrong
    // or extra entry in the list compared below.
    caOptions.extKeyUsages = "1.3.6.1.5.5.7.3.9\0";
    Held ca(decodeCertificate(issue(request(root, "CN=Reissuing CA", 1, 0), nullptr,
                                    root.signature, caOptions)));
    Owner owner;
    makeOwner("reissue owner", true, "pw", owner);
    Bytes requestDer = request(owner, "CN=Again, C=UA", 4, 0, "1.2.804.2.1.1.1.3.9", "",
                               "55667788");
    Bytes first = issue(requestDer, ca.object, root.signature, options());
    PkiIssueOptions again = options();
    // The serial now ends in 0x77 instead of 0x2A and the end year is 2035 instead of 2030. Both
    // are read back below to show that the new options were applied.
    again.serial[19] = 0x77;
    again.notAfter.wYear = 2035;
    Blob der = view(first);
    Blob out{};
    ASSERT_EQ(PkiOps_ReissueCertificate(e)(e, f, &der, ca.object, env.signer(root.signature),
                                           &again, &out),
              1);
    Bytes second = take(out);
    Held cert(decodeCertificate(second));
    ASSERT_NE(cert.object, nullptr);
    EXPECT_EQ(e->Ops->VerifyCertificate(e, cert.object, ca.object), 1);
    EXPECT_EQ(extKeyUsages(e, cert.object), std::vector<std::string>{"1.2.804.2.1.1.1.3.9"});
    // The options for reissuing carry no type, so 19, the byte for type 4, has to be carried over
    // from the first certificate.
    EXPECT_EQ(testca::certificateTypeByte(second), 19);
    Held request(decodeRequest(requestDer));
    EXPECT_EQ(PkiOps_CertificateMatchesRequest(e)(e, cert.object, request.object), 1);
    EXPECT_EQ(PkiOps_CertificateMatchesRequestFields(e)(e, f, request.object, cert.object), 1);
    EXPECT_EQ(PkiOps_CertificateMatchesRequestFields(e)(e, f, request.object, ca.object), 0);
    SystemTime from{}, to{};
    ASSERT_EQ(e->Ops->GetValidity(e, cert.object, &from, &to, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(to.wYear, 2035);
    uint8_t serial[20];
    ASSERT_EQ(e->Ops->GetIssuerAndSerial(e, f, cert.object, nullptr, serial, nullptr), 1);
    EXPECT_EQ(serial[19], 0x77);

    // A request of the certificate's keys, signed by the owner, matches it.
    Blob certBlob = view(second);
    // The owner's signature key must sign here, because VerifyRequest checks a request against the
    // public key inside it.
    ASSERT_EQ(PkiOps_RequestFromCertificate(e)(e, f, &certBlob, env.signer(owner.signature), &out), 1);
    Held fromCert(decodeRequest(take(out)));
    EXPECT_EQ(PkiOps_VerifyRequest(e)(e, f, fromCert.object), 1);
    EXPECT_EQ(PkiOps_CertificateMatchesRequest(e)(e, cert.object, fromCert.object), 1);

    // The key parameters: the m = 257 named curve for both keys.
    OstCurve signatureCurve{}, agreementCurve{};
    int32_t present = 0;
    ASSERT_EQ(PkiOps_GetKeyParameters(e)(e, cert.object, &signatureCurve, &agreementCurve, &present), 1);
    EXPECT_EQ(signatureCurve.namedCurve, 6);
    EXPECT_EQ(agreementCurve.namedCurve, 6);
    // An agreement key is present because makeOwner was called with withAgreement set to true.
    EXPECT_EQ(present, 1);

    // The private key and its certificate as a pair, and back.
    Blob container = view(owner.container);
    Held key;
    ASSERT_EQ(PkiOps_OpenKeyContainer(e)(e, f, &container, "pw", &key.object), 1);
    Blob keyDer{}, certDer{};
    ASSERT_EQ(PkiOps_EncodePair(e)(e, f, key.object, cert.object, &keyDer, &certDer), 1);
    Bytes keyBytes = take(keyDer);
    Bytes certBytes = take(certDer);
    EXPECT_EQ(certBytes, second);
    Blob k = view(keyBytes), c = view(certBytes);
    OstObject* decodedKey = nullptr;
    OstObject* decodedCert = nullptr;
    ASSERT_EQ(PkiOps_DecodeKeyAndCertificate(e)(e, f, &k, &c, &decodedKey, &decodedCert), 1);
    Held heldKey(decodedKey), heldCert(decodedCert);
    EXPECT_EQ(PkiOps_CertificateMatchesPrivateKey(e)(e, env.provider(), decodedCert, decodedKey), 1);
    // Without its last byte the key is shorter than its outer DER length says, so decoding fails
    // while the certificate beside it is still good.
    Bytes broken(keyBytes.begin(), keyBytes.end() - 1);
    Blob b = view(broken);
    // The value 1 is a non-null marker that is never dereferenced. Finding nullptr afterwards
    // proves that the failed call cleared both outputs, including the one for the valid
    // certificate.
    decodedKey = reinterpret_cast<OstObject*>(1);
    decodedCert = reinterpret_cast<OstObject*>(1);
    EXPECT_EQ(PkiOps_DecodeKeyAndCertificate(e)(e, f, &b, &c, &decodedKey, &decodedCert), 0);
    EXPECT_EQ(decodedKey, nullptr);
    EXPECT_EQ(decodedCert, nullptr);
    // The second object failing to encode frees the first Blob again.
    Held empty;
    // Factory calls return 0 on success, unlike the engine's calls, which return 1. The new
    // request object has no content, so it cannot be encoded in the certificate's place.
    ASSERT_EQ(f->ops->CreateObject(f, OST_CLASS_CERTIFICATE_REQUEST, OST_IID_REQUEST, &empty.object), 0);
    keyDer = Blob{};
    certDer = Blob{};
    EXPECT_EQ(PkiOps_EncodePair(e)(e, f, key.object, empty.object, &keyDer, &certDer), 0);
    EXPECT_EQ(keyDer.Data, nullptr);
}

} // namespace
} // namespace keys
