// The OCSP request (class 4890, interface 4148) and the CertID and nonce pieces that the
// response shares. A request asks for one certificate and always carries a fresh nonce,
// so that a response can be tied to it.
#include "outside/ostrel/Ocsp.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/ExtensionValues.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"

#include "protection/include/CryptoProvider.h"

#include <openssl/objects.h>

#include <cstring>
#include <memory>

namespace ostrel {

namespace {

// Builds and reads OCSP requests for one certificate, and reads the CertID and nonce on their own.
// Calls arrive through kRequestOps, whose functions check the arguments and then run the class
// method inside guarded. build writes the DER and hands it to decodeBytes, as decode does, so
// request_ and der_ are set in one place whatever the source. Until one of the two has succeeded,
// encode and fields return OST_E_EMPTY.
OcspRequest* requestOf(OstObject* self) { return as<OcspRequest>(self); }

int32_t opFields(OstObject* self, OstOcspRequestFields* out) {
    OcspRequest* request = requestOf(self);
    if (!request || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return request->fields(*out); });
}

int32_t opBuild(OstObject* self, const OstOcspCertId* id, const VdSystemTime* time) {
    OcspRequest* request = requestOf(self);
    if (!request || !id) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return request->build(*id, time); });
}

// The class of the certificate is checked here because certIdOf casts its table without a check.
int32_t opBuildFor(OstObject* self, OstObject* certificate, const VdSystemTime* time) {
    OcspRequest* request = requestOf(self);
    if (!request || !as<Certificate>(certificate)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&]() -> int32_t {
        OstOcspCertId id{};
        int32_t r = OcspRequest::certIdOf(certificate, id);
        return r == OST_OK ? request->build(id, time) : r;
    });
}

// The request itself plays no part; the result depends on the certificate alone.
int32_t opCertIdOf(OstObject*, OstObject* certificate, OstOcspCertId* out) {
    if (!as<Certificate>(certificate) || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return OcspRequest::certIdOf(certificate, *out); });
}

// Filled by position: the five base operations first, then the others in the order
// OstOcspRequestOps declares them.
const OstOcspRequestOps kRequestOps = {OST_OBJECT_BASE_OPS, opFields, opBuild, opBuildFor,
                                       opCertIdOf};

// Demands the exact length, so a fixed-size field is neither overrun nor left half filled; on
// failure out is untouched.
bool copyOctets(const ASN1_OCTET_STRING* value, uint8_t* out, int expected) {
    if (!value || ASN1_STRING_length(value) != expected) {
        return false;
    }
    std::memcpy(out, ASN1_STRING_get0_data(value), static_cast<size_t>(expected));
    return true;
}

} // namespace

der::Bytes certIdDer(const OstOcspCertId& id) {
    return der::sequence({der::sequence({der::oid(kOidGost34311)}),
                          der::octets(id.issuerNameHash, OST_HASH_SIZE),
                          der::octets(id.issuerKeyHash, OST_HASH_SIZE),
                          der::unsignedInteger(id.serial, OST_SERIAL_SIZE)});
}

// The four pointers obtained here still belong to id and are not freed. On failure out may already
// hold the issuer name hash, so it counts only with OST_OK.
int32_t readCertId(const OCSP_CERTID* id, OstOcspCertId& out) {
    ASN1_OCTET_STRING* nameHash = nullptr;
    ASN1_OCTET_STRING* keyHash = nullptr;
    ASN1_OBJECT* algorithm = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (!id || !OCSP_id_get0_info(&nameHash, &algorithm, &keyHash, &serial,
                                  const_cast<OCSP_CERTID*>(id))) {
        return OST_E_DECODE;
    }
    char text[OST_OID_TEXT_SIZE];
    // The 1 asks for dotted digits even where OpenSSL has a name for the OID, as the comparison
    // below needs.
    if (OBJ_obj2txt(text, sizeof text, algorithm, 1) <= 0) {
        return OST_E_DECODE;
    }
    if (std::strcmp(text, kOidGost34311) != 0) {
        return OST_E_UNSUPPORTED;
    }
    if (!copyOctets(nameHash, out.issuerNameHash, OST_HASH_SIZE) ||
        !copyOctets(keyHash, out.issuerKeyHash, OST_HASH_SIZE) ||
        putNumber(serial, out.serial) != OST_OK) {
        return OST_E_DECODE;
    }
    return OST_OK;
}

// A missing extension is no error and gives length 0, but one with an empty value is OST_E_DECODE.
// The value is copied without unwrapping the inner OCTET STRING: a nonce of 16 bytes built here
// reads back as 18, with its two header bytes.
int32_t readNonce(const X509_EXTENSION* extension, int32_t& length,
                  uint8_t out[OST_OCSP_NONCE_MAX]) {
    length = 0;
    if (!extension) {
        return OST_OK;
    }
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
    const int n = ASN1_STRING_length(value);
    if (n <= 0 || n > OST_OCSP_NONCE_MAX) {
        return OST_E_DECODE;
    }
    std::memcpy(out, ASN1_STRING_get0_data(value), static_cast<size_t>(n));
    length = n;
    return OST_OK;
}

OcspRequest::OcspRequest() : Object(&kRequestOps.base, OST_IID_OCSP_REQUEST) {}

OcspRequest::~OcspRequest() { OCSP_REQUEST_free(request_); }

int32_t OcspRequest::encode(Blob* out) {
    return der_.empty() ? OST_E_EMPTY : blobOf(der_, out);
}

int32_t OcspRequest::decode(const Blob* der) {
    return decodeBytes(der->Data, static_cast<size_t>(der->Length));
}

int32_t OcspRequest::decodeBytes(const uint8_t* data, size_t length) {
    const unsigned char* p = data;
    OCSP_REQUEST* decoded = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(length));
    // d2i moves p past what it read, so p short of the end means trailing bytes. At least one
    // request is required because fields reads entry 0.
    if (!decoded || p != data + length || OCSP_request_onereq_count(decoded) < 1) {
        OCSP_REQUEST_free(decoded);
        return OST_E_DECODE;
    }
    // The old request goes only once the new one has passed, so a failed decode or build leaves
    // the object as it was. der_ keeps the input bytes themselves, not a new encoding.
    OCSP_REQUEST_free(request_);
    request_ = decoded;
    der_.assign(data, data + length);
    return OST_OK;
}

int32_t OcspRequest::fields(OstOcspRequestFields& out) const {
    if (!request_) {
        return OST_E_EMPTY;
    }
    std::memset(&out, 0, sizeof out);
    // Only the first request is reported; further ones in a decoded message are ignored.
    OCSP_ONEREQ* one = OCSP_request_onereq_get0(request_, 0);
    if (int32_t r = readCertId(OCSP_onereq_get0_id(one), out.certId); r != OST_OK) {
        return r;
    }
    int index = OCSP_REQUEST_get_ext_by_NID(request_, NID_id_pkix_OCSP_Nonce, -1);
    if (int32_t r = readNonce(index < 0 ? nullptr : OCSP_REQUEST_get_ext(request_, index),
                              out.nonceLength, out.nonce);
        r != OST_OK) {
        return r;
    }
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> timeOid(
        OBJ_txt2obj(OST_OID_EXT_REQUEST_TIME, 1), ASN1_OBJECT_free);
    index = timeOid ? OCSP_REQUEST_get_ext_by_OBJ(request_, timeOid.get(), -1) : -1;
    if (index >= 0) {
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(OCSP_REQUEST_get_ext(request_, index));
        const unsigned char* p = ASN1_STRING_get0_data(value);
        std::unique_ptr<ASN1_GENERALIZEDTIME, decltype(&ASN1_GENERALIZEDTIME_free)> time(
            d2i_ASN1_GENERALIZEDTIME(nullptr, &p, ASN1_STRING_length(value)),
            ASN1_GENERALIZEDTIME_free);
        // The GeneralizedTime must fill the whole extension value and convert to a system time;
        // timePresent is set only after both hold.
        if (!time || p != ASN1_STRING_get0_data(value) + ASN1_STRING_length(value) ||
            !timeOf(time.get(), &out.time)) {
            return OST_E_DECODE;
        }
        out.timePresent = 1;
    }
    return OST_OK;
}

// The key hash comes from the certificate's authority key identifier, so the issuer's certificate
// is not needed. The argument must already be known to be a Certificate.
int32_t OcspRequest::certIdOf(OstObject* certificate, OstOcspCertId& out) {
    const auto* ops = reinterpret_cast<const OstCertificateOps*>(certificate->ops);
    Blob issuer{};
    if (int32_t r = ops->NameDer(certificate, 0, &issuer); r != OST_OK) {
        return r;
    }
    int32_t r = hashBytes(issuer.Data, static_cast<size_t>(issuer.Length), out.issuerNameHash);
    // Freed before r is tested, so that a failed hash does not leak the name.
    freeBlob(&issuer);
    if (r != OST_OK) {
        return r;
    }
    if ((r = ops->AuthorityKeyId(certificate, out.issuerKeyHash)) != OST_OK) {
        // Without an authority key identifier no CertID can be formed, so the certificate counts
        // as a bad argument.
        return r == OST_ABSENT ? OST_E_ARGUMENT : r;
    }
    return ops->Serial(certificate, out.serial);
}

// A null time leaves the time extension out. Without a random source, or when it fails, no request
// is made, as the nonce is not optional here.
int32_t OcspRequest::build(const OstOcspCertId& id, const VdSystemTime* time) {
    if (time && !der::validTime(*time)) {
        return OST_E_ARGUMENT;
    }
    VdCryptoProvider* p = provider();
    if (!p || !p->ops || !p->ops->RandomPreferred) {
        return OST_E_NO_PROVIDER;
    }
    uint8_t nonce[OST_OCSP_NONCE_SIZE];
    if (p->ops->RandomPreferred(p, nonce, sizeof nonce) != VD_CP_OK) {
        return OST_E_FAILED;
    }
    // RFC 8954: the extnValue is an OCTET STRING holding the nonce.
    der::Bytes extensions = extension(kOidOcspNonce, der::octets(nonce, sizeof nonce));
    if (time) {
        der::Bytes when = extension(OST_OID_EXT_REQUEST_TIME, der::generalizedTime(*time));
        // Both extensions are laid end to end, to be wrapped below in one SEQUENCE.
        extensions.insert(extensions.end(), when.begin(), when.end());
    }
    // The outer sequence is the list, the inner one its single Request, holding just the CertID.
    // 0xA2 is the explicit tag [2] of requestExtensions; the default version and the optional
    // signature are left out.
    der::Bytes requestList = der::sequence({der::sequence({certIdDer(id)})});
    der::Bytes tbs = der::sequence({requestList, der::tlv(0xA2, der::tlv(0x30, extensions))});
    der::Bytes whole = der::sequence({tbs});
    // Parsing the fresh bytes checks them and fills request_, so fields works right after build.
    return decodeBytes(whole.data(), whole.size());
}

} // namespace ostrel
