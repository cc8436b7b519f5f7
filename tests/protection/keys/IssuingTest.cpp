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
    const Bytes plain = request(owner, "CN=Kinds", 4, 0);
    struct Case {
        int32_t type, subtype;
        bool isCa;
        int expected;
    };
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
    caOptions.extKeyUsages = "1.3.6.1.5.5.7.3.9\0" "1.3.6.1.5.5.7.3.8\0";
    Bytes caDer = issue(request(root, "CN=EKU CA", 1, 0), nullptr, root.signature, caOptions);
    Held ca(decodeCertificate(caDer));
    ASSERT_EQ(extKeyUsages(e, ca.object).size(), 2u);

    Owner owner;
    makeOwner("eku owner", false, "pw", owner);
    Held none(decodeCertificate(issue(request(owner, "CN=No EKU", 4, 0), ca.object,
                                      root.signature, options())));
    EXPECT_TRUE(extKeyUsages(e, none.object).empty());
    Held asked(decodeCertificate(issue(request(owner, "CN=Seal", 4, 0, "1.2.804.2.1.1.1.3.9"),
                                       ca.object, root.signature, options())));
    EXPECT_EQ(extKeyUsages(e, asked.object), std::vector<std::string>{"1.2.804.2.1.1.1.3.9"});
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
    EXPECT_EQ(flags, (1 << 4) | (1 << 1)); // key agreement and non-repudiation asked for

    // A request whose signature does not check is not issued.
    Bytes broken = requestDer;
    broken[broken.size() - 3] ^= 0x01;
    Blob blob = view(broken);
    PkiIssueOptions o = options();
    Blob out{};
    EXPECT_EQ(PkiOps_IssueCertificateFromRequest(e)(e, f, &blob, ca.object, env.signer(root.signature),
                                                    &o, &out),
              0);
    EXPECT_EQ(out.Data, nullptr);
}

} // namespace
} // namespace keys
