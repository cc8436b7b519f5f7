// The certificate interface table: fields and extensions of a decoded certificate.
// Optional elements give OST_ABSENT; a present element that does not decode gives
// OST_E_DECODE, so callers can tell a missing extension from a damaged one.
#include "outside/ostrel/Certificate.h"

#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/ExtensionValues.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace ostrel {

namespace {

// The certificate behind self when it holds a decoded value.
X509* certOf(OstObject* self) {
    auto* cert = as<Certificate>(self);
    // One null result covers both an object that is not a certificate and a certificate not
    // decoded yet, so the functions below need a single test before they answer OST_E_ARGUMENT.
    return cert ? cert->x509() : nullptr;
}

// The value of the extension with that OID; nullptr when absent.
const ASN1_OCTET_STRING* extensionValue(X509* cert, const char* oid) {
    // The 1 makes OBJ_txt2obj take dotted numbers only, not OpenSSL's names for them.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(oid, 1),
                                                                      ASN1_OBJECT_free);
    if (!object) {
        return nullptr;
    }
    // The search starts at -1, before the first extension, and stops at the first match. The value
    // returned still belongs to the certificate and must not be freed.
    int index = X509_get_ext_by_OBJ(cert, object.get(), -1);
    return index < 0 ? nullptr : X509_EXTENSION_get_data(X509_get_ext(cert, index));
}

// The same lookup for extensions OpenSSL has a number for, which saves building an object from
// text.
const ASN1_OCTET_STRING* extensionValue(X509* cert, int nid) {
    int index = X509_get_ext_by_NID(cert, nid, -1);
    return index < 0 ? nullptr : X509_EXTENSION_get_data(X509_get_ext(cert, index));
}

int32_t putOid(const ASN1_OBJECT* object, char* out, int32_t capacity) {
    char text[OST_OID_TEXT_SIZE];
    // The last argument asks for the dotted form even where OpenSSL knows a name, so key usage
    // would come out as 2.5.29.15. Zero or a negative length means there is no text to give.
    if (OBJ_obj2txt(text, sizeof text, object, 1) <= 0) {
        return OST_E_DECODE;
    }
    return putText(std::string_view(text), out, capacity);
}

int32_t opVerify(OstObject* self, const uint8_t* key, int32_t length, OstObject* parameters) {
    auto* cert = as<Certificate>(self);
    auto* params = as<KeyParameters>(parameters);
    // The key and its parameters come from the caller, normally those of the issuer. Nothing here
    // takes them from the certificate itself, and a missing one is an argument error rather than a
    // failed check.
    if (!cert || !cert->x509() || !key || length <= 0 || !params) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_BIT_STRING* signature = nullptr;
        const X509_ALGOR* algorithm = nullptr;
        // Both pointers are views into the certificate, so neither is freed here.
        X509_get0_signature(&signature, &algorithm, cert->x509());
        // The signature is checked over tbs(), the bytes cut from the input at decoding, together
        // with the algorithm named beside the signature.
        return verifySigned(algorithm, signature, cert->tbs(), key, length, *params);
    });
}

int32_t opSerial(OstObject* self, uint8_t serial[OST_SERIAL_SIZE]) {
    X509* cert = certOf(self);
    if (!cert || !serial) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        return putNumber(X509_get0_serialNumber(cert), serial);
    });
}

int32_t opIssuer(OstObject* self, char16_t* name, int32_t capacity) {
    X509* cert = certOf(self);
    if (!cert) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return putText(nameToText(X509_get_issuer_name(cert)), name, capacity); });
}

int32_t opSubject(OstObject* self, char16_t* name, int32_t capacity) {
    X509* cert = certOf(self);
    if (!cert) {
        return OST_E_ARGUMENT;
    }
    return guarded(
        [&] { return putText(nameToText(X509_get_subject_name(cert)), name, capacity); });
}

int32_t opValidity(OstObject* self, VdSystemTime* notBefore, VdSystemTime* notAfter) {
    X509* cert = certOf(self);
    if (!cert || !notBefore || !notAfter) {
        return OST_E_ARGUMENT;
    }
    // The times are converted in order and the first failure ends it: if notBefore cannot be read,
    // notAfter is left untouched, and if only notAfter fails, notBefore has already been written.
    return timeOf(X509_get0_notBefore(cert), notBefore) &&
                   timeOf(X509_get0_notAfter(cert), notAfter)
               ? OST_OK
               : OST_E_DECODE;
}

int32_t opKeyPeriod(OstObject* self, VdSystemTime* notBefore, VdSystemTime* notAfter) {
    X509* cert = certOf(self);
    if (!cert || !notBefore || !notAfter) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_private_key_usage_period);
        if (!value) {
            return OST_ABSENT;
        }
        // Both ends of this period are optional in the extension, so an absent one is not an
        // error, unlike in opValidity.
        auto period = decodeWhole<PKEY_USAGE_PERIOD>(value, d2i_PKEY_USAGE_PERIOD,
                                                     PKEY_USAGE_PERIOD_free);
        if (!period) {
            return OST_E_DECODE;
        }
        *notBefore = VdSystemTime{};
        *notAfter = VdSystemTime{};
        // Both outputs were zeroed just before, so a bound that is not in the extension stays all
        // zero. A caller recognises it by wYear 0, while a bound that is present but unreadable
        // fails the call.
        if ((period->notBefore && !timeOf(period->notBefore, notBefore)) ||
            (period->notAfter && !timeOf(period->notAfter, notAfter))) {
            return OST_E_DECODE;
        }
        return OST_OK;
    });
}

int32_t opPublicKey(OstObject* self, uint8_t* key, int32_t* length, OstObject** parameters) {
    X509* cert = certOf(self);
    if (!cert || !key || !length) {
        return OST_E_ARGUMENT;
    }
    // The subject's main key, taken from the certificate's own key field. It is there in every
    // decoded certificate, so this function has no OST_ABSENT case of its own.
    return guarded(
        [&] { return readPublicKey(X509_get_X509_PUBKEY(cert), key, length, parameters); });
}

int32_t opAgreementKey(OstObject* self, uint8_t* key, int32_t* length, OstObject** parameters) {
    X509* cert = certOf(self);
    if (!cert || !key || !length) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, OST_OID_EXT_AGREEMENT_KEY);
        if (!value) {
            return OST_ABSENT;
        }
        // The extension holds a whole SubjectPublicKeyInfo, algorithm and key together. That is
        // the form of the main key as well, so readPublicKey serves both. info owns the decoded
        // copy and frees it after the key has been read.
        auto info = decodeWhole<X509_PUBKEY>(value, d2i_X509_PUBKEY, X509_PUBKEY_free);
        return info ? readPublicKey(info.get(), key, length, parameters) : OST_E_DECODE;
    });
}

int32_t opAuthorityKeyId(OstObject* self, uint8_t id[OST_KEY_ID_SIZE]) {
    X509* cert = certOf(self);
    if (!cert || !id) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_authority_key_identifier);
        if (!value) {
            return OST_ABSENT;
        }
        // The authority identifier is a structure with several optional fields, not a bare OCTET
        // STRING, hence a different reader from the plainKeyId used for the two identifiers below.
        return authorityKeyIdOf(value, id);
    });
}

int32_t opSubjectKeyId(OstObject* self, uint8_t id[OST_KEY_ID_SIZE]) {
    X509* cert = certOf(self);
    if (!cert || !id) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_subject_key_identifier);
        // An identifier that is missing is OST_ABSENT; for one that is present, the status of
        // plainKeyId is passed on unchanged.
        return value ? plainKeyId(value, id) : OST_ABSENT;
    });
}

int32_t opAgreementKeyId(OstObject* self, uint8_t id[OST_KEY_ID_SIZE]) {
    X509* cert = certOf(self);
    if (!cert || !id) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        // Names the key returned by opAgreementKey, as the subject key identifier names the main
        // key. It is looked up by itself, so it can be found even when the agreement key extension
        // is absent.
        const ASN1_OCTET_STRING* value = extensionValue(cert, OST_OID_EXT_AGREEMENT_KEY_ID);
        return value ? plainKeyId(value, id) : OST_ABSENT;
    });
}

int32_t opKeyUsage(OstObject* self, int32_t* flags) {
    X509* cert = certOf(self);
    if (!cert || !flags) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_key_usage);
        if (!value) {
            return OST_ABSENT;
        }
        auto bits = decodeWhole<ASN1_BIT_STRING>(value, d2i_ASN1_BIT_STRING, ASN1_BIT_STRING_free);
        if (!bits) {
            return OST_E_DECODE;
        }
        int32_t result = 0;
        // ASN.1 counts bits from the top of the first byte, while the result counts from the
        // lowest bit. A first byte of 0x06 has bits 5 and 6 set (certificate and CRL signing) and
        // gives 32 + 64 = 96. The standard names nine bits, 0 to 8; bits beyond the end of a short
        // string read as 0.
        for (int bit = 0; bit < 9; ++bit) {
            if (ASN1_BIT_STRING_get_bit(bits.get(), bit)) {
                result |= 1 << bit;
            }
        }
        *flags = result;
        return OST_OK;
    });
}

int32_t opExtKeyUsage(OstObject* self, int32_t index, char* oid, int32_t capacity) {
    X509* cert = certOf(self);
    if (!cert || index < 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_ext_key_usage);
        if (!value) {
            return OST_ABSENT;
        }
        auto usages = decodeWhole<EXTENDED_KEY_USAGE>(value, d2i_EXTENDED_KEY_USAGE,
                                                      EXTENDED_KEY_USAGE_free);
        if (!usages) {
            return OST_E_DECODE;
        }
        // Running past the end gives the same code as having no extension, so a caller can count
        // up from 0 until OST_ABSENT. The list is decoded again on each call and freed on return,
        // after putOid has written the text.
        if (index >= sk_ASN1_OBJECT_num(usages.get())) {
            return OST_ABSENT;
        }
        return putOid(sk_ASN1_OBJECT_value(usages.get(), index), oid, capacity);
    });
}

int32_t opPolicy(OstObject* self, int32_t index, char* oid, int32_t capacity) {
    X509* cert = certOf(self);
    if (!cert || index < 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_certificate_policies);
        if (!value) {
            return OST_ABSENT;
        }
        auto policies = decodeWhole<CERTIFICATEPOLICIES>(value, d2i_CERTIFICATEPOLICIES,
                                                         CERTIFICATEPOLICIES_free);
        if (!policies) {
            return OST_E_DECODE;
        }
        // The same stepping rule as in opExtKeyUsage: an index past the last policy is OST_ABSENT.
        if (index >= sk_POLICYINFO_num(policies.get())) {
            return OST_ABSENT;
        }
        // Only the policy's identifier is reported; qualifiers attached to it are passed over.
        return putOid(sk_POLICYINFO_value(policies.get(), index)->policyid, oid, capacity);
    });
}

int32_t opBasicConstraints(OstObject* self, int32_t* isCa, int32_t* pathLength) {
    X509* cert = certOf(self);
    if (!cert || !isCa || !pathLength) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_basic_constraints);
        if (!value) {
            return OST_ABSENT;
        }
        auto constraints = decodeWhole<BASIC_CONSTRAINTS>(value, d2i_BASIC_CONSTRAINTS,
                                                          BASIC_CONSTRAINTS_free);
        if (!constraints) {
            return OST_E_DECODE;
        }
        *isCa = constraints->ca ? 1 : 0;
        *pathLength = -1;
        // pathLength is already -1 here, which stands for no limit given. A limit of 0 is a real
        // value: no further CA certificate may follow below this one.
        if (constraints->pathlen) {
            int64_t limit = 0;
            // The number may have any length in the encoding, so it is read as 64 bits and then
            // held to 0..2147483647 before the cast. A value of 2147483648 is refused, not turned
            // negative. By then isCa has been written, so outputs count only with OST_OK.
            if (!ASN1_INTEGER_get_int64(&limit, constraints->pathlen) || limit < 0 ||
                limit > 0x7fffffff) {
                return OST_E_DECODE;
            }
            *pathLength = static_cast<int32_t>(limit);
        }
        return OST_OK;
    });
}

int32_t opCrlPoint(OstObject* self, int32_t index, char* url, int32_t capacity) {
    X509* cert = certOf(self);
    if (!cert || index < 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, NID_crl_distribution_points);
        if (!value) {
            return OST_ABSENT;
        }
        auto points = decodeWhole<CRL_DIST_POINTS>(value, d2i_CRL_DIST_POINTS,
                                                   CRL_DIST_POINTS_free);
        if (!points) {
            return OST_E_DECODE;
        }
        // Counts the URIs over all points, so index runs through one flat list. With two URIs in
        // the first point and one in the second, index 2 gives the one in the second.
        int32_t seen = 0;
        for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
            const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
            // Type 0 is the full name; the other form is a name relative to the CRL issuer and is
            // kept in the same union. Without this test fullname could be read from the wrong
            // member.
            if (!point->distpoint || point->distpoint->type != 0) {
                continue;
            }
            GENERAL_NAMES* names = point->distpoint->name.fullname;
            for (int n = 0; n < sk_GENERAL_NAME_num(names); ++n) {
                const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, n);
                // The type is tested first, so seen grows for URIs only and other kinds of name do
                // not use up an index.
                if (name->type == GEN_URI && seen++ == index) {
                    const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
                    // The length comes from the ASN.1 string, not from a terminator, so the view
                    // covers exactly the encoded text.
                    return putText(std::string_view(reinterpret_cast<const char*>(
                                                        ASN1_STRING_get0_data(uri)),
                                                    static_cast<size_t>(ASN1_STRING_length(uri))),
                                   url, capacity);
                }
            }
        }
        return OST_ABSENT;
    });
}

int32_t opEnhancedMark(OstObject* self, int32_t* mark) {
    X509* cert = certOf(self);
    if (!cert || !mark) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* value = extensionValue(cert, OST_OID_EXT_ENHANCED_MARK);
        if (!value) {
            return OST_ABSENT;
        }
        auto number = decodeWhole<ASN1_INTEGER>(value, d2i_ASN1_INTEGER, ASN1_INTEGER_free);
        int64_t v = 0;
        // The tests run in this order because number is null when the value does not decode.
        // ASN1_INTEGER_get_int64 fails for a number beyond 64 bits, and the limits then keep the
        // cast to 32 bits exact. Negative values are allowed, unlike for the path length.
        if (!number || !ASN1_INTEGER_get_int64(&v, number.get()) || v < INT32_MIN ||
            v > INT32_MAX) {
            return OST_E_DECODE;
        }
        *mark = static_cast<int32_t>(v);
        return OST_OK;
    });
}

std::u16string generalNameText(const GENERAL_NAME* name) {
    switch (name->type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI:
        // E-mail, DNS and URI names are all IA5 strings in the same union member, so one read
        // serves the three.
        return stringValue(name->d.ia5);
    case GEN_DIRNAME:
        return nameToText(name->d.directoryName);
    case GEN_EDIPARTY:
        // Of the two parts of an EDI party name, the party is used and the optional assigner is
        // not.
        return stringValue(name->d.ediPartyName->partyName);
    default:
        // The remaining kinds, such as IP addresses and registered identifiers, have no text here.
        // opAltName still reports their kind, so an empty text does not mean the entry is missing.
        return {};
    }
}

int32_t opAltName(OstObject* self, int32_t index, int32_t* kind, char16_t* value,
                  int32_t capacity) {
    auto* cert = as<Certificate>(self);
    if (!cert || !cert->x509() || index < 0 || !kind) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const GENERAL_NAMES* names = nullptr;
        // The list belongs to the certificate and is shared between calls, so it must not be
        // changed or freed here.
        if (int32_t r = cert->altNames(&names); r != OST_OK) {
            return r;
        }
        // A null list with OST_OK means the extension is absent, which ends a caller's counting
        // just as an index past the last name does.
        if (!names || index >= sk_GENERAL_NAME_num(names)) {
            return OST_ABSENT;
        }
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, index);
        *kind = name->type;
        // kind is stored before the text is written, so it is set whatever putText returns.
        return putText(generalNameText(name), value, capacity);
    });
}

int32_t opDirectoryAttribute(OstObject* self, const char* oid, char16_t* value,
                             int32_t capacity) {
    X509* cert = certOf(self);
    if (!cert || !oid) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        const ASN1_OCTET_STRING* ext = extensionValue(cert, NID_subject_directory_attributes);
        if (!ext) {
            return OST_ABSENT;
        }
        std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> wanted(OBJ_txt2obj(oid, 1),
                                                                          ASN1_OBJECT_free);
        // An oid that is not a dotted number is the caller's mistake, not an absent attribute.
        // This is reached only when the extension exists; without it the answer is OST_ABSENT for
        // any oid.
        if (!wanted) {
            return OST_E_ARGUMENT;
        }
        return walkDirectoryAttributes(ext, [&](X509_ATTRIBUTE* attribute)
                                                -> std::optional<int32_t> {
            // Returning nullopt passes over an attribute of another type. The first match settles
            // the result, so a second attribute with the same OID is not looked at.
            if (OBJ_cmp(X509_ATTRIBUTE_get0_object(attribute), wanted.get()) != 0) {
                return std::nullopt;
            }
            std::optional<std::u16string> text = attributeText(attribute);
            // An attribute that is found but has no readable text counts as damaged, not as
            // absent.
            return text ? putText(*text, value, capacity) : OST_E_DECODE;
        });
    });
}

int32_t opNameDer(OstObject* self, int32_t which, Blob* out) {
    X509* cert = certOf(self);
    // which selects the name: 0 for the issuer, 1 for the subject. Other values are refused, so
    // the choice below needs to test only for 0.
    if (!cert || !out || (which != 0 && which != 1)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        // A decoded name keeps its original encoding, which i2d gives back unchanged.
        const X509_NAME* name = which == 0 ? X509_get_issuer_name(cert) : X509_get_subject_name(cert);
        der::Bytes bytes = der::encoded(name, i2d_X509_NAME);
        return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
    });
}

} // namespace

// The entries are matched to the members of OstCertificateOps by position. Several neighbours,
// such as opIssuer and opSubject or opValidity and opKeyPeriod, share a signature, so swapping
// them would still compile and give callers the wrong field. extern gives the constant external
// linkage, which the constructor in Certificate.cpp relies on.
extern const OstCertificateOps kCertificateOps = {
    OST_OBJECT_BASE_OPS, opVerify,       opSerial,         opIssuer,         opSubject,
    opValidity,          opKeyPeriod,    opPublicKey,      opAgreementKey,   opAuthorityKeyId,
    opSubjectKeyId,      opAgreementKeyId, opKeyUsage,     opExtKeyUsage,    opPolicy,
    opBasicConstraints,  opCrlPoint,     opEnhancedMark,   opAltName,        opDirectoryAttribute,
    opNameDer,
};

} // namespace ostrel
