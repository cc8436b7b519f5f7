// The check of one signer with a certificate: that it is the certificate the signer names,
// that the signed attributes bind the content (contentType, messageDigest) and the
// certificate (signingCertificateV2 when there), and the DSTU 4145 signature through the
// crypto provider over the signed attributes exactly as the signer wrote them.
#include "outside/ostrel/CmsSignedData.h"

#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Keys.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

// Stands in for a missing hashAlgorithm in checkCertificateId, which compares algorithms as dotted
// text.
constexpr char kOidSha256[] = "2.16.840.1.101.3.4.2.1";

// Checks the signature against a hash the caller has made, either of the content or of the signed
// attributes. The provider takes r and s little-endian, so the other byte order is converted
// first.
int32_t checkSignature(const CurveKey& key, const CmsSignerInfo& info,
                       const uint8_t hash[OST_HASH_SIZE]) {
    const std::string algorithm = oidText(info.signatureAlgorithm->algorithm);
    const bool little = algorithm == kOidDstuLittleEndian;
    if (!little && algorithm != kOidDstuBigEndian) {
        return OST_E_UNSUPPORTED;
    }
    const uint8_t* data = ASN1_STRING_get0_data(info.signature);
    // A copy, because the bytes may be turned around in place and the signer is const.
    std::vector<uint8_t> signature(data, data + ASN1_STRING_length(info.signature));
    // r and s fill equal halves, so an empty value or an odd length cannot be a signature.
    if (signature.empty() || signature.size() % 2 != 0 ||
        signature.size() > VD_CP_MAX_SIGNATURE_SIZE) {
        return OST_E_BAD_SIGNATURE;
    }
    if (!little) { // big-endian r and s: turn each half around
        // Each half is reversed by itself so that r stays ahead of s: 01 02 03 04 becomes 02 01 04
        // 03, not 04 03 02 01.
        const auto half = static_cast<long>(signature.size() / 2);
        std::reverse(signature.begin(), signature.begin() + half);
        std::reverse(signature.begin() + half, signature.end());
    }
    VdCryptoProvider* p = provider();
    VdCurveParameters parameters;
    if (!p || !p->ops->Verify) {
        return OST_E_NO_PROVIDER;
    }
    if (int32_t r = curveBlock(key.curve, parameters); r != OST_OK) {
        return r;
    }
    const int32_t r = p->ops->Verify(p, &parameters, hash, signature.data(),
                                     static_cast<uint32_t>(signature.size()), key.key);
    // Only the provider's explicit signature error is reported as a bad signature. Other failures
    // mean that the check could not be made, and callers can tell the two apart.
    return r == VD_CP_OK            ? OST_OK
           : r == VD_CP_E_SIGNATURE ? OST_E_BAD_SIGNATURE
                                    : OST_E_UNSUPPORTED;
}

// contentType and messageDigest must be there and be those of the content.
int32_t checkContent(const CmsSignedData& signedData, const CmsSignerInfo& info,
                     const uint8_t digest[OST_HASH_SIZE]) {
    const ASN1_TYPE* type = nullptr;
    const ASN1_TYPE* value = nullptr;
    int32_t r = attributeValue(info.signedAttrs, "1.2.840.113549.1.9.3", &type);
    int32_t s = attributeValue(info.signedAttrs, "1.2.840.113549.1.9.4", &value);
    // A malformed attribute is reported as a decoding error before the comparison, so it is not
    // mistaken for content that differs.
    if (r == OST_E_DECODE || s == OST_E_DECODE) {
        return OST_E_DECODE;
    }
    // The order protects the pointers: type and value are read only after both lookups succeeded,
    // and the digest only after its length is known to match. A missing attribute ends here as a
    // content mismatch.
    if (r != OST_OK || s != OST_OK || type->type != V_ASN1_OBJECT ||
        OBJ_cmp(type->value.object, signedData.encapContentInfo->type) != 0 ||
        value->type != V_ASN1_OCTET_STRING ||
        ASN1_STRING_length(value->value.octet_string) != OST_HASH_SIZE ||
        CRYPTO_memcmp(ASN1_STRING_get0_data(value->value.octet_string), digest, OST_HASH_SIZE) !=
            0) {
        return OST_E_CMS_CONTENT;
    }
    return OST_OK;
}

// One matching directoryName is enough, and names of other kinds are passed over. A null or empty
// list gives false, as the loop then does not run.
bool issuerNamed(const GENERAL_NAMES* names, X509* cert) {
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DIRNAME &&
            X509_NAME_cmp(name->d.directoryName, X509_get_issuer_name(cert)) == 0) {
            return true;
        }
    }
    return false;
}

// signingCertificateV2, when there: its first entry is the certificate (hash, and issuer
// and serial when given). GOST 34.311 hashes with the S-box of the key, SHA-256 ones (the
// default algorithm of the attribute) are read too.
int32_t checkCertificateId(const CmsSignerInfo& info, X509* cert, const OstCurve& curve) {
    const ASN1_TYPE* value = nullptr;
    int32_t r = attributeValue(info.signedAttrs, "1.2.840.113549.1.9.16.2.47", &value);
    if (r == OST_ABSENT) {
        return OST_OK;
    }
    if (r != OST_OK || value->type != V_ASN1_SEQUENCE) {
        return OST_E_DECODE;
    }
    // The attribute keeps the SEQUENCE with its tag and length, so its bytes can be decoded
    // directly as the structure.
    auto ids = decodeExactly<CmsSigningCertificateV2, CmsSigningCertificateV2_free>(
        d2i_CmsSigningCertificateV2, ASN1_STRING_get0_data(value->value.sequence),
        static_cast<size_t>(ASN1_STRING_length(value->value.sequence)));
    if (!ids || sk_CmsCertIdV2_num(ids->certs) < 1) {
        return OST_E_DECODE;
    }
    const CmsCertIdV2* id = sk_CmsCertIdV2_value(ids->certs, 0);
    der::Bytes certDer;
    if (!certificateDer(cert, certDer)) {
        return OST_E_FAILED;
    }
    // Large enough for any OpenSSL digest; hashLength records how much of it the chosen algorithm
    // filled.
    uint8_t hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    const std::string algorithm =
        id->hashAlgorithm ? oidText(id->hashAlgorithm->algorithm) : std::string(kOidSha256);
    if (algorithm == kOidGost34311) {
        if (int32_t h = hashFor(curve, certDer.data(), certDer.size(), hash); h != OST_OK) {
            return h;
        }
        // hashFor reports no length, so it is set here; EVP_Digest sets it in the other branch. An
        // algorithm that is neither of the two counts as a certificate mismatch.
        hashLength = OST_HASH_SIZE;
    } else if (algorithm != kOidSha256 || !EVP_Digest(certDer.data(), certDer.size(), hash,
                                                      &hashLength, EVP_sha256(), nullptr)) {
        return OST_E_CMS_CERTIFICATE;
    }
    // The length is compared first, so the byte comparison cannot run past a certHash that is too
    // short.
    const bool hashMatches =
        static_cast<unsigned int>(ASN1_STRING_length(id->certHash)) == hashLength &&
        CRYPTO_memcmp(ASN1_STRING_get0_data(id->certHash), hash, hashLength) == 0;
    // Without an issuerSerial the hash alone decides. When there is one, both the serial and the
    // issuer must agree with the certificate.
    const bool nameMatches =
        !id->issuerSerial ||
        (ASN1_INTEGER_cmp(id->issuerSerial->serial, X509_get0_serialNumber(cert)) == 0 &&
         issuerNamed(id->issuerSerial->issuer, cert));
    return hashMatches && nameMatches ? OST_OK : OST_E_CMS_CERTIFICATE;
}

} // namespace

// Gives the bytes the signature was made over. The encoding kept from decoding is preferred,
// because encoding again could change what the signer wrote, such as the order of the attributes,
// and with it the hash.
int32_t signedAttributeBytes(const CmsSignerInfo& info, der::Bytes& out) {
    if (info.enc.enc && !info.enc.modified) {
        const unsigned char* p = info.enc.enc;
        long length = 0;
        int tag = 0;
        int cls = 0;
        // Steps p over the outer header to the first field; 0x80 in the result is the error flag
        // of ASN1_get_object. The end is taken from the kept length below, as a header of
        // indefinite length gives none.
        if (ASN1_get_object(&p, &length, &tag, &cls, info.enc.len) & 0x80) {
            return OST_E_DECODE;
        }
        const uint8_t* end = info.enc.enc + info.enc.len;
        // Fields of a signer by position: 0 is the version, 1 the signer identifier, 2 the digest
        // algorithm, and 3 the signed attributes under the tag 0xA0.
        for (int element = 0; p < end; ++element) {
            size_t size = 0;
            bool indefinite = false;
            if (!berElement(p, static_cast<size_t>(end - p), size, indefinite)) {
                return OST_E_DECODE;
            }
            if (element == 3) {
                if (*p != 0xA0) {
                    return OST_E_DECODE;
                }
                // An indefinite-length element ends in a marker instead of stating its length, so
                // changing its tag would not give DER. Leaving the loop leads to the encoding at
                // the end.
                if (indefinite) {
                    break;
                }
                out.assign(p, p + size);
                // Only the tag changes from [0] to SET: A0 0B and its content become 31 0B and the
                // same content.
                out[0] = 0x31;
                return OST_OK;
            }
            p += size;
        }
    }
    // Reached by signers that were not decoded, were signed since, or hold their attributes in
    // indefinite form.
    out = der::encoded(info.signedAttrs, i2d_CmsAttributeSet);
    return out.empty() ? OST_E_FAILED : OST_OK;
}

// Runs from the outside in: the signer's identity, the content, the attributes that tie the two
// together, and last the signature. The first failure decides the result.
int32_t verifySigner(const SignedMessage& signedData, int32_t index, X509* cert,
                     const uint8_t* external, size_t externalLength, bool haveExternal) {
    const CmsSignerInfo* info = signedData.signer(index);
    if (!info || !cert) {
        return OST_E_ARGUMENT;
    }
    if (!signerNames(*info, cert)) {
        return OST_E_CMS_SIGNER;
    }
    if (!oidIs(info->digestAlgorithm->algorithm, kOidGost34311)) {
        return OST_E_UNSUPPORTED;
    }
    const CmsSignedData& value = *signedData.value();
    const uint8_t* content = external;
    size_t length = externalLength;
    // Content inside the message takes precedence, and the external bytes are then not looked at.
    // They count only for a detached message.
    if (value.encapContentInfo->content) {
        content = ASN1_STRING_get0_data(value.encapContentInfo->content);
        length = static_cast<size_t>(ASN1_STRING_length(value.encapContentInfo->content));
    } else if (!haveExternal) {
        return OST_E_CMS_NO_CONTENT;
    }
    CurveKey key;
    if (int32_t r = certificateKey(cert, false, key); r != OST_OK) {
        return r;
    }
    uint8_t digest[OST_HASH_SIZE];
    if (int32_t r = hashFor(key.curve, content, length, digest); r != OST_OK) {
        return r;
    }
    if (!info->signedAttrs) {
        // The signature is over the content itself, which leaves its type unsigned: only
        // plain data may come so.
        return oidIs(value.encapContentInfo->type, OST_OID_DATA)
                   ? checkSignature(key, *info, digest)
                   : OST_E_CMS_CONTENT;
    }
    // The signature covers only the attributes, so the content is bound to it solely through this
    // comparison with messageDigest.
    if (int32_t r = checkContent(value, *info, digest); r != OST_OK) {
        return r;
    }
    if (int32_t r = checkCertificateId(*info, cert, key.curve); r != OST_OK) {
        return r;
    }
    der::Bytes signedBytes;
    if (int32_t r = signedAttributeBytes(*info, signedBytes); r != OST_OK) {
        return r;
    }
    uint8_t hash[OST_HASH_SIZE];
    if (int32_t r = hashFor(key.curve, signedBytes.data(), signedBytes.size(), hash); r != OST_OK) {
        return r;
    }
    return checkSignature(key, *info, hash);
}

} // namespace ostrel
