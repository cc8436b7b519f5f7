// The OCSP response (class 4891, interface 4149): read through OpenSSL's OCSP_RESPONSE and
// OCSP_BASICRESP, its signature checked over the tbsResponseData exactly as it stands in
// the DER; built by hand as a successful basic response to one request, the responder
// named by its subject name and the request's nonce echoed.
#include "outside/ostrel/Ocsp.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include <cstring>

namespace ostrel {

namespace {

// Every operation that uses this tests the result for null before touching the object.
OcspResponse* responseOf(OstObject* self) { return as<OcspResponse>(self); }

int32_t opVerify(OstObject* self, const uint8_t* key, int32_t length, OstObject* parameters) {
    OcspResponse* response = responseOf(self);
    // verify() dereferences the KeyParameters cast without testing it, so this check is its
    // precondition.
    if (!response || !key || length <= 0 || !as<KeyParameters>(parameters)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return response->verify(key, length, parameters); });
}

int32_t opFields(OstObject* self, OstOcspResponseFields* out) {
    OcspResponse* response = responseOf(self);
    if (!response || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return response->fields(*out); });
}

int32_t opCertificate(OstObject* self, int32_t index, Blob* out) {
    OcspResponse* response = responseOf(self);
    // Only a negative index is refused here. One past the end reaches certificate(), which answers
    // OST_ABSENT, so a caller can count upwards until it gets that code.
    if (!response || index < 0 || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return response->certificate(index, out); });
}

int32_t opBuild(OstObject* self, OstObject* request, OstObject* responderCert,
                const OstOcspAnswer* answer, const Blob* certificates, int32_t count,
                OstSigner* signer) {
    OcspResponse* response = responseOf(self);
    OcspRequest* ocspRequest = as<OcspRequest>(request);
    // The certificate list may be null only when count is 0. The responder must really be a
    // Certificate, because build() casts its operation table to OstCertificateOps.
    if (!response || !ocspRequest || !as<Certificate>(responderCert) || !answer || !signer ||
        count < 0 || (count > 0 && !certificates)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] {
        return response->build(*ocspRequest, responderCert, *answer, certificates, count, signer);
    });
}

int32_t opBuildStatus(OstObject* self, int32_t status) {
    OcspResponse* response = responseOf(self);
    if (!response) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return response->buildStatus(status); });
}

// Filled by position, so the order here has to follow the members of OstOcspResponseOps.
const OstOcspResponseOps kResponseOps = {OST_OBJECT_BASE_OPS, opVerify, opFields, opCertificate,
                                         opBuild, opBuildStatus};

// The content of the response OCTET STRING of an OCSPResponse's responseBytes.
bool basicBytes(const uint8_t* data, size_t length, const uint8_t*& content, size_t& n) {
    const uint8_t* c = nullptr;
    if (!der::onlyElement(0x30, data, length, c, n)) {
        return false;
    }
    der::Reader outer(c, n);
    // The [0] element is required here, so a response that claims success but carries no
    // responseBytes is refused, as is one with further elements after it.
    if (!outer.next(0x0A, c, n) || !outer.next(0xA0, c, n) || !outer.atEnd() ||
        !der::onlyElement(0x30, c, n, c, n)) {
        return false;
    }
    der::Reader bytes(c, n);
    // The OID has to be compared before the second next(), which overwrites n with the length of
    // the OCTET STRING.
    return bytes.next(0x06, c, n) && der::oidText(c, n) == kOidOcspBasic &&
           bytes.next(0x04, content, n) && bytes.atEnd();
}

} // namespace

OcspResponse::OcspResponse() : Object(&kResponseOps.base, OST_IID_OCSP_RESPONSE) {}

OcspResponse::~OcspResponse() {
    // basic_ is decoded separately and is not a part of response_, so each is freed on its own.
    // Both OpenSSL calls accept null, which covers an object that never decoded anything.
    OCSP_BASICRESP_free(basic_);
    OCSP_RESPONSE_free(response_);
}

int32_t OcspResponse::encode(Blob* out) {
    // der_ holds the bytes that decodeBytes() accepted, so this gives back the same encoding and
    // not a fresh one made from the OpenSSL structures.
    return der_.empty() ? OST_E_EMPTY : blobOf(der_, out);
}

int32_t OcspResponse::decode(const Blob* der) {
    return decodeBytes(der->Data, static_cast<size_t>(der->Length));
}

// Works on locals and replaces the members only after the last check, so input refused with
// OST_E_DECODE leaves the previous value in place. build() and buildStatus() finish here too, so a
// built response passes the same checks as a received one.
int32_t OcspResponse::decodeBytes(const uint8_t* data, size_t length) {
    const unsigned char* p = data;
    OCSP_RESPONSE* decoded = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(length));
    // d2i moves p to the end of what it consumed; any other position than the end of the input
    // means trailing bytes.
    if (!decoded || p != data + length) {
        OCSP_RESPONSE_free(decoded);
        return OST_E_DECODE;
    }
    OCSP_BASICRESP* basic = nullptr;
    der::Bytes tbs;
    // With any other status basic and tbs stay empty. The state "response_ set, basic_ null" is
    // how the other methods recognise a response that carries only a status.
    if (OCSP_response_status(decoded) == OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        // Only basic responses; their bytes decoded whole, the signed part kept as it is.
        const uint8_t* content = nullptr;
        size_t n = 0;
        const unsigned char* q = nullptr;
        bool ok = basicBytes(data, length, content, n);
        if (ok) {
            q = content;
            basic = d2i_OCSP_BASICRESP(nullptr, &q, static_cast<long>(n));
        }
        // At least one single response is demanded here, which is why fields() can read entry 0
        // without testing for it.
        ok = ok && basic && q == content + n && firstInnerElement(content, n, tbs) &&
             OCSP_resp_count(basic) > 0;
        if (!ok) {
            OCSP_BASICRESP_free(basic);
            OCSP_RESPONSE_free(decoded);
            return OST_E_DECODE;
        }
    }
    OCSP_BASICRESP_free(basic_);
    OCSP_RESPONSE_free(response_);
    response_ = decoded;
    basic_ = basic;
    der_.assign(data, data + length);
    tbs_ = std::move(tbs);
    return OST_OK;
}

int32_t OcspResponse::verify(const uint8_t* key, int32_t length, OstObject* parameters) const {
    if (!basic_) {
        // Without a basic response there are two cases: a decoded response that has only a status
        // gives OST_E_DECODE, an object that holds nothing gives OST_E_EMPTY.
        return response_ ? OST_E_DECODE : OST_E_EMPTY;
    }
    return verifySigned(OCSP_resp_get0_tbs_sigalg(basic_), OCSP_resp_get0_signature(basic_), tbs_,
                        key, length, *as<KeyParameters>(parameters));
}

int32_t OcspResponse::fields(OstOcspResponseFields& out) const {
    if (!response_) {
        return OST_E_EMPTY;
    }
    // Cleared first, so optional elements that are absent read as zero. After an error code the
    // record may be partly filled.
    std::memset(&out, 0, sizeof out);
    out.responseStatus = OCSP_response_status(response_);
    // A status-only response is a valid answer: responseStatus is set and the rest stays zero.
    if (!basic_) {
        return OST_OK;
    }
    const ASN1_OCTET_STRING* keyHash = nullptr;
    const X509_NAME* name = nullptr;
    if (!OCSP_resp_get0_id(basic_, &keyHash, &name)) {
        return OST_E_DECODE;
    }
    if (keyHash) {
        out.responderByKey = 1;
        int n = ASN1_STRING_length(keyHash);
        // The bound keeps the copy below inside the fixed-size field.
        if (n <= 0 || n > OST_HASH_SIZE) {
            return OST_E_DECODE;
        }
        // Right-aligned with zeros in front: a 20-byte SHA-1 hash starts at offset 32 - 20 = 12,
        // and bytes 0 to 11 stay zero.
        std::memcpy(out.responderKeyHash + OST_HASH_SIZE - n, ASN1_STRING_get0_data(keyHash),
                    static_cast<size_t>(n));
    } else {
        putText(nameToText(name), out.responderName, OST_NAME_MAX + 1);
    }
    if (!timeOf(OCSP_resp_get0_produced_at(basic_), &out.producedAt)) {
        return OST_E_DECODE;
    }
    // The count covers all single responses, but only the first one is read into the record.
    out.singleCount = OCSP_resp_count(basic_);
    OCSP_SINGLERESP* single = OCSP_resp_get0(basic_, 0);
    if (int32_t r = readCertId(OCSP_SINGLERESP_get0_id(single), out.single.certId); r != OST_OK) {
        return r;
    }
    // -1 stands for "no reason given". It differs from reason 0 (unspecified), which is reported
    // as present when the response states it.
    int reason = -1;
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    out.single.certStatus = OCSP_single_get0_status(single, &reason, &revoked, &thisUpdate, &nextUpdate);
    if (out.single.certStatus < 0 || !timeOf(thisUpdate, &out.single.thisUpdate)) {
        return OST_E_DECODE;
    }
    if (out.single.certStatus == OST_OCSP_REVOKED) {
        if (!timeOf(revoked, &out.single.revocationTime)) {
            return OST_E_DECODE;
        }
        if (reason >= 0) {
            out.single.reasonPresent = 1;
            out.single.reason = reason;
        }
    }
    if (nextUpdate) {
        if (!timeOf(nextUpdate, &out.single.nextUpdate)) {
            return OST_E_DECODE;
        }
        out.single.nextUpdatePresent = 1;
    }
    // The search starts after position -1, that is, at the first extension; a negative result
    // means there is no nonce, passed on as null.
    int index = OCSP_BASICRESP_get_ext_by_NID(basic_, NID_id_pkix_OCSP_Nonce, -1);
    if (int32_t r = readNonce(index < 0 ? nullptr : OCSP_BASICRESP_get_ext(basic_, index),
                              out.nonceLength, out.nonce);
        r != OST_OK) {
        return r;
    }
    // sk_X509_num gives -1 for a null stack, which is what a response without certificates has;
    // that becomes 0.
    out.certificateCount = sk_X509_num(OCSP_resp_get0_certs(basic_));
    if (out.certificateCount < 0) {
        out.certificateCount = 0;
    }
    return OST_OK;
}

int32_t OcspResponse::certificate(int32_t index, Blob* out) const {
    if (!response_) {
        return OST_E_EMPTY;
    }
    const STACK_OF(X509)* certs = basic_ ? OCSP_resp_get0_certs(basic_) : nullptr;
    if (!certs || index >= sk_X509_num(certs)) {
        return OST_ABSENT;
    }
    der::Bytes bytes = der::encoded(sk_X509_value(certs, index), i2d_X509);
    return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
}

// Assembles the DER from the inside out, signs it, then hands the whole to decodeBytes(), which
// sets the members. Every earlier return leaves the object as it was.
int32_t OcspResponse::build(const OcspRequest& request, OstObject* responderCert,
                            const OstOcspAnswer& a, const Blob* certificates, int32_t count,
                            OstSigner* signer) {
    OstOcspRequestFields asked{};
    if (int32_t r = request.fields(asked); r != OST_OK) {
        return r;
    }
    // The revocation time and reason are checked only for a revoked status. A negative reason
    // means none; 10 is the highest CRLReason and 7 is not assigned.
    if (!der::validTime(a.thisUpdate) || (a.nextUpdatePresent && !der::validTime(a.nextUpdate)) ||
        a.certStatus < OST_OCSP_GOOD || a.certStatus > OST_OCSP_UNKNOWN ||
        (a.certStatus == OST_OCSP_REVOKED &&
         (!der::validTime(a.revocationTime) || a.reason > 10 || a.reason == 7))) {
        return OST_E_ARGUMENT;
    }
    Blob subject{};
    const auto* certOps = reinterpret_cast<const OstCertificateOps*>(responderCert->ops);
    if (int32_t r = certOps->NameDer(responderCert, 1, &subject); r != OST_OK) {
        return r;
    }
    // Tag A1 is the byName choice of ResponderID, wrapped around the subject Name as the
    // certificate encodes it. The bytes are copied, so the blob can be freed at once.
    der::Bytes responderId = der::tlv(0xA1, der::Bytes(subject.Data, subject.Data + subject.Length));
    freeBlob(&subject);

    der::Bytes status;
    if (a.certStatus == OST_OCSP_GOOD) {
        // CertStatus is a choice with implicit tags: good is an empty [0], unknown an empty [2],
        // and revoked a constructed [1] that takes the place of the SEQUENCE tag of RevokedInfo.
        status = {0x80, 0x00};
    } else if (a.certStatus == OST_OCSP_UNKNOWN) {
        status = {0x82, 0x00};
    } else {
        der::Bytes info = der::generalizedTime(a.revocationTime);
        if (a.reason >= 0) {
            // An ENUMERATED inside an explicit [0]: reason 1 becomes A0 03 0A 01 01. One content
            // byte is enough, since the reason was limited to 10 above.
            der::Bytes reason = der::tlv(0xA0, der::tlv(0x0A, {static_cast<uint8_t>(a.reason)}));
            info.insert(info.end(), reason.begin(), reason.end());
        }
        status = der::tlv(0xA1, info);
    }
    // The order is fixed by SingleResponse: certificate id, status, thisUpdate, then the optional
    // [0] nextUpdate.
    der::Bytes single = certIdDer(asked.certId);
    for (const der::Bytes& part : {status, der::generalizedTime(a.thisUpdate)}) {
        single.insert(single.end(), part.begin(), part.end());
    }
    if (a.nextUpdatePresent) {
        der::Bytes next = der::tlv(0xA0, der::generalizedTime(a.nextUpdate));
        single.insert(single.end(), next.begin(), next.end());
    }
    der::Bytes data = responderId;
    // producedAt takes the same time as thisUpdate. The two SEQUENCE wrappers are the list of
    // responses and its one entry. The version is left out because it has its default value.
    for (const der::Bytes& part :
         {der::generalizedTime(a.thisUpdate), der::tlv(0x30, der::tlv(0x30, single))}) {
        data.insert(data.end(), part.begin(), part.end());
    }
    if (asked.nonceLength > 0) {
        // The request's nonce extension value, byte for byte.
        der::Bytes nonce = extension(
            kOidOcspNonce, der::Bytes(asked.nonce, asked.nonce + asked.nonceLength));
        der::Bytes extensions = der::tlv(0xA1, der::tlv(0x30, nonce));
        data.insert(data.end(), extensions.begin(), extensions.end());
    }
    der::Bytes basic;
    if (int32_t r = signWhole(der::tlv(0x30, data), signer, basic); r != OST_OK) {
        return r;
    }
    // The certificates lie outside the signed tbsResponseData, so they can be added after signing
    // without invalidating the signature.
    if (count > 0) {
        der::Bytes list;
        for (int32_t i = 0; i < count; ++i) {
            if (certificates[i].Length <= 0 || !certificates[i].Data) {
                return OST_E_ARGUMENT;
            }
            list.insert(list.end(), certificates[i].Data,
                        certificates[i].Data + certificates[i].Length);
        }
        // Insert [0] EXPLICIT SEQUENCE OF Certificate after the signature.
        const uint8_t* c = nullptr;
        size_t n = 0;
        der::onlyElement(0x30, basic.data(), basic.size(), c, n);
        der::Bytes content(c, c + n);
        der::Bytes certs = der::tlv(0xA0, der::tlv(0x30, list));
        content.insert(content.end(), certs.begin(), certs.end());
        // The outer SEQUENCE is wrapped anew because its length has grown by the added list.
        basic = der::tlv(0x30, content);
    }
    // Status 0 is successful, the one status that comes with responseBytes.
    der::Bytes whole = der::sequence(
        {der::tlv(0x0A, {0x00}),
         der::tlv(0xA0, der::sequence({der::oid(kOidOcspBasic), der::octets(basic)}))});
    return decodeBytes(whole.data(), whole.size());
}

int32_t OcspResponse::buildStatus(int32_t status) {
    // Status 0 is refused because success needs a basic response, which build() makes; 4 is not
    // used in the OCSP standard. Status 3 (tryLater) gives the five bytes 30 03 0A 01 03.
    if (status < 1 || status > 6 || status == 4) {
        return OST_E_ARGUMENT;
    }
    der::Bytes whole = der::sequence({der::tlv(0x0A, {static_cast<uint8_t>(status)})});
    return decodeBytes(whole.data(), whole.size());
}

} // namespace ostrel
