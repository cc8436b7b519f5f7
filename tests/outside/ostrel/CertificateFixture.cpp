// Builds test certificates field by field with OpenSSL's typed X.509; the outer SEQUENCE and
// the placeholder DSTU 4145 signature are put together by hand, since OpenSSL cannot sign
// with this algorithm.
#include "CertificateFixture.h"

#include "outside/ostrel/Ostrel.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace fixture {

namespace {

// Produces DER certificates from an Options record. makeCertificate fills an OpenSSL X509, lets
// addExtensions append the optional parts, encodes the inner tbsCertificate and then wraps it by
// hand with the algorithm and a signature of fixed bytes. The inner encoding has to come after the
// last change to the X509, since only those bytes reach the result. tlv and oidDer supply the
// hand-made DER, and check turns a failed step into an exception.
const char kDstu[] = "1.2.804.2.1.1.1.1.3.1.1";
const char kCurve257[] = "1.2.804.2.1.1.1.1.3.1.1.2.6";

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("fixture: ") + what);
    }
}

// Lengths below 128 take one byte. Longer ones take a byte of 0x80 plus the count of length bytes,
// then the length in big-endian order: 300 is 0x012C and becomes 82 01 2C.
Bytes derLength(size_t length) {
    if (length < 128) {
        return {static_cast<uint8_t>(length)};
    }
    Bytes out;
    for (size_t l = length; l > 0; l >>= 8) {
        out.insert(out.begin(), static_cast<uint8_t>(l & 0xFF));
    }
    // Inserted last, because out.size() must count only the length bytes themselves.
    out.insert(out.begin(), static_cast<uint8_t>(0x80 | out.size()));
    return out;
}

} // namespace

// The tag is a single byte, which limits this to tag numbers up to 30.
Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    Bytes length = derLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes oidDer(const char* oid) {
    // The 1 makes OpenSSL accept only the dotted form, not a short or long name.
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    check(object, "OID");
    // Starting from null makes i2d allocate the buffer, hence the OPENSSL_free below. The bytes
    // include the OBJECT IDENTIFIER tag and length.
    unsigned char* der = nullptr;
    int length = i2d_ASN1_OBJECT(object, &der);
    Bytes out(der, der + length);
    OPENSSL_free(der);
    ASN1_OBJECT_free(object);
    return out;
}

namespace {

void fillName(X509_NAME* name, const std::vector<std::pair<std::string, std::string>>& entries) {
    for (const auto& [key, value] : entries) {
        // String types set directly, so that values beyond the X.500 bounds can be made.
        int type = key == "C" ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
        // Position -1 appends and set 0 starts a new RDN for each entry, so the name keeps the
        // order of the list.
        check(X509_NAME_add_entry_by_txt(name, key.c_str(), type,
                                         reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), -1, 0),
              "name entry");
    }
}

// value is the finished DER of the extension's content; the OCTET STRING that X.509 puts around it
// is added here. OpenSSL copies the data at each step, so the object, the string and the extension
// are all freed at the end.
void addRaw(X509* cert, const char* oid, const Bytes& value, bool critical = false) {
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    check(object && data && ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size())),
          "extension");
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, object, critical, data);
    check(ext && X509_add_ext(cert, ext, -1), "extension");
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(data);
    ASN1_OBJECT_free(object);
}

Bytes octets(const Bytes& content) { return tlv(0x04, content); }

// Builds a SubjectPublicKeyInfo: a SEQUENCE of the algorithm, whose parameters name the curve, and
// a BIT STRING that holds the key inside an OCTET STRING.
Bytes spki(const Bytes& key) {
    Bytes algorithm = tlv(0x30, [&] {
        Bytes a = oidDer(kDstu);
        Bytes params = tlv(0x30, oidDer(kCurve257));
        a.insert(a.end(), params.begin(), params.end());
        return a;
    }());
    // The first content byte of a BIT STRING counts its unused bits, none here.
    Bytes bits{0x00};
    Bytes inner = octets(key);
    bits.insert(bits.end(), inner.begin(), inner.end());
    Bytes content = algorithm;
    Bytes bitString = tlv(0x03, bits);
    content.insert(content.end(), bitString.begin(), bitString.end());
    return tlv(0x30, content);
}

void addExtensions(X509* cert, const Options& o) {
    if (!o.subjectKeyId.empty()) {
        // The identifier is itself an OCTET STRING, so together with the wrapping in addRaw it
        // ends up inside two of them.
        addRaw(cert, "2.5.29.14", octets(o.subjectKeyId));
    }
    if (!o.authorityKeyId.empty()) {
        // The standard form is a SEQUENCE with the key identifier under context tag 0, written
        // 0x80.
        addRaw(cert, "2.5.29.35",
               o.plainAuthorityKeyId ? octets(o.authorityKeyId)
                                     : tlv(0x30, tlv(0x80, o.authorityKeyId)));
    }
    if (o.keyUsage >= 0) {
        ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
        // Flag 1 << n sets the ASN.1 named bit n: 0x60 sets bits 5 and 6, keyCertSign and cRLSign.
        // A value of 0 still adds the extension, with no bit set.
        for (int bit = 0; bit < 9; ++bit) {
            if (o.keyUsage & (1 << bit)) {
                ASN1_BIT_STRING_set_bit(bits, bit, 1);
            }
        }
        check(X509_add1_ext_i2d(cert, NID_key_usage, bits, 1, 0) == 1, "key usage");
        ASN1_BIT_STRING_free(bits);
    }
    if (!o.extKeyUsages.empty()) {
        EXTENDED_KEY_USAGE* usages = sk_ASN1_OBJECT_new_null();
        for (const auto& oid : o.extKeyUsages) {
            // The stack takes over each new object, so the pop_free below releases them together
            // with it.
            sk_ASN1_OBJECT_push(usages, OBJ_txt2obj(oid.c_str(), 1));
        }
        check(X509_add1_ext_i2d(cert, NID_ext_key_usage, usages, 0, 0) == 1, "EKU");
        sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free);
    }
    if (o.basicConstraints) {
        BASIC_CONSTRAINTS* bc = BASIC_CONSTRAINTS_new();
        bc->ca = o.basicConstraints->first ? 0xFF : 0;
        // A negative path length leaves pathlen null and so out of the encoding, while 0 is
        // written as a real limit.
        if (o.basicConstraints->second >= 0) {
            bc->pathlen = ASN1_INTEGER_new();
            ASN1_INTEGER_set(bc->pathlen, o.basicConstraints->second);
        }
        check(X509_add1_ext_i2d(cert, NID_basic_constraints, bc, 1, 0) == 1, "basic constraints");
        BASIC_CONSTRAINTS_free(bc);
    }
    if (!o.policies.empty()) {
        CERTIFICATEPOLICIES* policies = sk_POLICYINFO_new_null();
        for (const auto& oid : o.policies) {
            POLICYINFO* info = POLICYINFO_new();
            // A new POLICYINFO already holds a placeholder policy identifier, which is released
            // before the pointer is replaced.
            ASN1_OBJECT_free(info->policyid);
            info->policyid = OBJ_txt2obj(oid.c_str(), 1);
            sk_POLICYINFO_push(policies, info);
        }
        check(X509_add1_ext_i2d(cert, NID_certificate_policies, policies, 0, 0) == 1, "policies");
        sk_POLICYINFO_pop_free(policies, POLICYINFO_free);
    }
    if (!o.crlUrls.empty()) {
        CRL_DIST_POINTS* points = sk_DIST_POINT_new_null();
        for (const auto& url : o.crlUrls) {
            DIST_POINT* point = DIST_POINT_new();
            point->distpoint = DIST_POINT_NAME_new();
            // Type 0 selects the fullname branch of the union, the one filled on the next line.
            point->distpoint->type = 0;
            point->distpoint->name.fullname = sk_GENERAL_NAME_new_null();
            GENERAL_NAME* name = GENERAL_NAME_new();
            ASN1_IA5STRING* text = ASN1_IA5STRING_new();
            ASN1_STRING_set(text, url.data(), static_cast<int>(url.size()));
            // Ownership moves inwards here: the text belongs to the name, the name to the point's
            // list and the point to points, so one pop_free at the end releases them all.
            GENERAL_NAME_set0_value(name, GEN_URI, text);
            sk_GENERAL_NAME_push(point->distpoint->name.fullname, name);
            sk_DIST_POINT_push(points, point);
        }
        check(X509_add1_ext_i2d(cert, NID_crl_distribution_points, points, 0, 0) == 1, "CRL points");
        sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    }
    if (!o.altNames.empty()) {
        GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
        // kind goes straight in as the GENERAL_NAME type. Only kinds stored as an IA5String fit,
        // as e-mail, DNS and URI are; another kind would need a different value structure.
        for (const auto& [kind, value] : o.altNames) {
            GENERAL_NAME* name = GENERAL_NAME_new();
            ASN1_IA5STRING* text = ASN1_IA5STRING_new();
            ASN1_STRING_set(text, value.data(), static_cast<int>(value.size()));
            GENERAL_NAME_set0_value(name, kind, text);
            sk_GENERAL_NAME_push(names, name);
        }
        check(X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, 0) == 1, "alt names");
        sk_GENERAL_NAME_pop_free(names, GENERAL_NAME_free);
    }
    if (!o.directoryAttributes.empty()) {
        Bytes all;
        for (const auto& [oid, value] : o.directoryAttributes) {
            Bytes attribute = oidDer(oid.c_str());
            // Each attribute is a SEQUENCE of its OID and a SET with one PrintableString.
            Bytes set = tlv(0x31, tlv(0x13, Bytes(value.begin(), value.end())));
            attribute.insert(attribute.end(), set.begin(), set.end());
            Bytes sequence = tlv(0x30, attribute);
            all.insert(all.end(), sequence.begin(), sequence.end());
        }
        addRaw(cert, "2.5.29.9", tlv(0x30, all));
    }
    if (o.keyPeriod) {
        PKEY_USAGE_PERIOD* period = PKEY_USAGE_PERIOD_new();
        // Both times are optional in this structure and start out null, so they must be allocated
        // before they are set.
        period->notBefore = ASN1_GENERALIZEDTIME_new();
        period->notAfter = ASN1_GENERALIZEDTIME_new();
        ASN1_GENERALIZEDTIME_set_string(period->notBefore, o.keyPeriod->first.c_str());
        ASN1_GENERALIZEDTIME_set_string(period->notAfter, o.keyPeriod->second.c_str());
        check(X509_add1_ext_i2d(cert, NID_private_key_usage_period, period, 0, 0) == 1, "period");
        PKEY_USAGE_PERIOD_free(period);
    }
    if (o.agreementKey) {
        addRaw(cert, OST_OID_EXT_AGREEMENT_KEY, spki(Bytes(33, 0x6B)));
        addRaw(cert, OST_OID_EXT_AGREEMENT_KEY_ID, octets(Bytes(32, 0x33)));
    }
    if (o.enhancedMark) {
        // The INTEGER gets exactly one content byte, so a mark from 0 to 127 reads back unchanged.
        addRaw(cert, OST_OID_EXT_ENHANCED_MARK, tlv(0x02, {static_cast<uint8_t>(*o.enhancedMark)}));
    }
}

} // namespace

Bytes makeCertificate(const Options& o) {
    X509* cert = X509_new();
    // Version numbers count from 0, so 2 means X.509 v3, the version that allows extensions.
    check(cert && X509_set_version(cert, 2), "new");
    BIGNUM* serial = nullptr;
    check(BN_hex2bn(&serial, o.serialHex.c_str()) > 0, "serial");
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    fillName(X509_get_subject_name(cert), o.subject);
    fillName(X509_get_issuer_name(cert), o.issuer);
    // Times are given with four-digit years, but this call stores dates through 2049 as UTCTime,
    // as X.509 requires: 20200101000000Z becomes 200101000000Z.
    check(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), o.notBefore.c_str()) &&
              ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), o.notAfter.c_str()),
          "validity");
    Bytes params = tlv(0x30, oidDer(kCurve257));
    ASN1_STRING* paramString = ASN1_STRING_new();
    check(paramString && ASN1_STRING_set(paramString, params.data(), static_cast<int>(params.size())),
          "key parameters");
    Bytes keyOctets = octets(o.publicKey);
    // X509_PUBKEY_set0_param takes ownership of the OID object, the parameter string and the key
    // buffer. The key therefore has to be a copy from OpenSSL's allocator, and none of the three
    // is freed here.
    auto* keyCopy = static_cast<unsigned char*>(OPENSSL_memdup(keyOctets.data(), keyOctets.size()));
    check(X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(cert), OBJ_txt2obj(kDstu, 1), V_ASN1_SEQUENCE,
                                 paramString, keyCopy, static_cast<int>(keyOctets.size())),
          "public key");
    addExtensions(cert, o);
    // The algorithm inside tbsCertificate; OpenSSL only sets it when it signs itself.
    auto* algorithm = const_cast<X509_ALGOR*>(X509_get0_tbs_sigalg(cert));
    // V_ASN1_UNDEF leaves the parameters out, matching the outer algorithm built below; X.509
    // requires the two to be the same.
    check(X509_ALGOR_set0(algorithm, OBJ_txt2obj(kDstu, 1), V_ASN1_UNDEF, nullptr), "algorithm");
    unsigned char* tbsDer = nullptr;
    // Encodes the fields afresh instead of reusing a cached encoding.
    int tbsLength = i2d_re_X509_tbs(cert, &tbsDer);
    check(tbsLength > 0, "tbs");
    Bytes content(tbsDer, tbsDer + tbsLength);
    OPENSSL_free(tbsDer);
    X509_free(cert);

    Bytes algorithmDer = tlv(0x30, oidDer(kDstu));
    // The signature is an OCTET STRING of 64 fixed bytes inside a BIT STRING, again with a zero
    // byte for the unused bits.
    Bytes signature{0x00};
    Bytes sigOctets = octets(Bytes(64, 0xA5));
    signature.insert(signature.end(), sigOctets.begin(), sigOctets.end());
    Bytes bitString = tlv(0x03, signature);
    // content already holds the tbsCertificate; the algorithm and then the signature must follow
    // it in this order.
    content.insert(content.end(), algorithmDer.begin(), algorithmDer.end());
    content.insert(content.end(), bitString.begin(), bitString.end());
    return tlv(0x30, content);
}

Bytes vectorFile(const std::string& name) {
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/tests/vectors/cms/" + name, std::ios::binary);
    check(in.good(), "vector file");
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool opensslReads(const Bytes& der) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array.
    char path[] = "/tmp/ostrel-fixture-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return false;
    }
    // A short write counts as a failure, and the command is then not run; the file is removed in
    // either case.
    bool written = ::write(fd, der.data(), der.size()) == static_cast<ssize_t>(der.size());
    ::close(fd);
    std::string command = std::string("openssl x509 -inform der -noout -text -in ") + path +
                          " >/dev/null 2>&1";
    // The output is discarded and only exit status 0 counts as read, so the openssl program must
    // be on the search path.
    bool ok = written && std::system(command.c_str()) == 0;
    ::unlink(path);
    return ok;
}

} // namespace fixture
