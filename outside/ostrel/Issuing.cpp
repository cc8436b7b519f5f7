// A certificate being built (class 4870, interface 4192): the tbsCertificate put together
// in DER from the CA's fields and the subject's (request) fields, signed through the
// caller's signer. Extended key usages come only from the subject's fields: the builder
// never looks at the CA's certificate.
#include "outside/ostrel/Issuing.h"

#include <cstring>

namespace ostrel {

namespace {

// Assembles a certificate in one pass and keeps only the finished DER. CertificateBuilder::build
// checks the fields, encodes names and key, gathers the subject's extensions and then the
// authority's, wraps everything as the tbsCertificate and passes it to signWhole. The result
// replaces der_ only when signing succeeds, and encode copies it out, so build has to come before
// encode.
constexpr char kEnhancedPolicy[] = "1.2.804.2.1.1.1.2.2";
constexpr char kOcspNoCheck[] = "1.3.6.1.5.5.7.48.1.5"; // id-pkix-ocsp-nocheck, value NULL

int32_t opBuildCertificate(OstObject* self, const OstCertificateFields* certificate,
                           const OstRequestFields* subject, OstSigner* signer) {
    auto* builder = as<CertificateBuilder>(self);
    if (!builder || !certificate || !subject || !signer) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return builder->build(*certificate, *subject, signer); });
}

const OstCertificateBuilderOps kBuilderOps = {OST_OBJECT_BASE_OPS, opBuildCertificate};

} // namespace

// Appends to out and leaves what is already there, so the caller decides the order of the
// extensions.
void authorityExtensions(int32_t isCa, int32_t pathLength, int32_t certificateType,
                         int32_t enhancedPolicy, std::vector<der::Bytes>& out) {
    der::Bytes constraints;
    // Without isCa the sequence stays empty (30 00) and pathLength is ignored, since the CA flag
    // is false by default and DER leaves defaults out. With isCa and pathLength 0 the value is 30
    // 06 01 01 FF 02 01 00.
    if (isCa) {
        constraints = {0x01, 0x01, 0xFF};
        if (pathLength >= 0) {
            der::Bytes length = der::integer(pathLength);
            constraints.insert(constraints.end(), length.begin(), length.end());
        }
    }
    out.push_back(extension("2.5.29.19", der::tlv(0x30, constraints), true));
    // A negative type means the extension is left out; zero is a real value and is written.
    if (certificateType >= 0) {
        out.push_back(extension(OST_OID_EXT_CERTIFICATE_TYPE, der::integer(certificateType)));
    }
    if (enhancedPolicy) {
        out.push_back(extension("2.5.29.32",
                                der::sequence({der::sequence({der::oid(kEnhancedPolicy)})})));
        out.push_back(extension(OST_OID_EXT_ENHANCED_MARK, der::integer(1)));
    }
}

CertificateBuilder::CertificateBuilder()
    : Object(&kBuilderOps.base, OST_IID_CERTIFICATE_BUILDER) {}

// Answers OST_E_EMPTY until a build has succeeded; a later build that fails leaves the earlier
// certificate in place.
int32_t CertificateBuilder::encode(Blob* out) {
    return der_.empty() ? OST_E_EMPTY : blobOf(der_, out);
}

int32_t CertificateBuilder::decode(const Blob*) { return OST_E_UNSUPPORTED; }

int32_t CertificateBuilder::build(const OstCertificateFields& c, const OstRequestFields& s,
                                  OstSigner* signer) {
    // A pathLength of -1 means no limit is written, so only smaller values are refused. A negative
    // certificateType passes because it means none.
    if (!der::validTime(c.notBefore) || !der::validTime(c.notAfter) || c.certificateType > 255 ||
        c.pathLength < -1) {
        return OST_E_ARGUMENT;
    }
    der::Bytes issuer = nameDer(c.issuer);
    der::Bytes subject = nameDer(s.subject);
    der::Bytes key = publicKeyInfo(s.signatureKey);
    if (issuer.empty() || subject.empty() || key.empty()) {
        return OST_E_ARGUMENT;
    }
    std::vector<der::Bytes> extensions;
    if (int32_t r = subjectExtensions(s, true, extensions); r != OST_OK) {
        return r;
    }
    // Tag 0x80 is the implicit [0] keyIdentifier of AuthorityKeyIdentifier, so the raw id follows
    // with no OCTET STRING tag of its own.
    extensions.push_back(extension(
        "2.5.29.35", der::tlv(0x30, der::tlv(0x80, der::Bytes(c.authorityKeyId,
                                                              c.authorityKeyId + OST_KEY_ID_SIZE)))));
    authorityExtensions(c.isCa, c.pathLength, c.certificateType, c.enhancedPolicy, extensions);
    if (c.ocspNoCheck) {
        extensions.push_back(extension(kOcspNoCheck, der::Bytes{0x05, 0x00}));
    }
    der::Bytes list;
    for (const der::Bytes& e : extensions) {
        list.insert(list.end(), e.begin(), e.end());
    }
    // X.509 fixes this order. The version value 2 means v3, which a certificate with extensions
    // needs, and the tags 0xA0 and 0xA3 mark the explicit version and extension fields.
    der::Bytes tbs = der::sequence({der::tlv(0xA0, der::integer(2)),
                                    der::unsignedInteger(c.serial, OST_SERIAL_SIZE),
                                    der::dstuAlgorithm(), issuer,
                                    der::sequence({der::time(c.notBefore), der::time(c.notAfter)}),
                                    subject, key, der::tlv(0xA3, der::tlv(0x30, list))});
    der::Bytes whole;
    if (int32_t r = signWhole(tbs, signer, whole); r != OST_OK) {
        return r;
    }
    der_ = std::move(whole);
    return OST_OK;
}

} // namespace ostrel
