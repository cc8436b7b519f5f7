// The CRL object: reading through X509_CRL, drafting and signing in DER (Crl.h).
#include "outside/ostrel/Crl.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/ExtensionValues.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include <openssl/x509v3.h>

#include <cstring>

namespace ostrel {

namespace {

constexpr char kOidReasonCode[] = "2.5.29.21";
constexpr char kOidInvalidityDate[] = "2.5.29.24";
constexpr char kOidCrlNumber[] = "2.5.29.20";
constexpr char kOidDeltaIndicator[] = "2.5.29.27";
constexpr char kOidAuthorityKeyId[] = "2.5.29.35";

Crl* crlOf(OstObject* self) { return as<Crl>(self); }

int32_t opVerify(OstObject* self, const uint8_t* key, int32_t length, OstObject* parameters) {
    Crl* crl = crlOf(self);
    if (!crl || !key || length <= 0 || !as<KeyParameters>(parameters)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->verify(key, length, parameters); });
}

int32_t opInfo(OstObject* self, OstCrlInfo* out) {
    Crl* crl = crlOf(self);
    if (!crl || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->info(*out); });
}

int32_t opEntry(OstObject* self, int32_t index, OstCrlEntry* out) {
    Crl* crl = crlOf(self);
    if (!crl || !out || index < 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->entry(index, *out); });
}

int32_t opStart(OstObject* self, const VdSystemTime* thisUpdate, const VdSystemTime* nextUpdate,
                const uint8_t number[OST_SERIAL_SIZE], const uint8_t* deltaBase) {
    Crl* crl = crlOf(self);
    if (!crl || !thisUpdate || !number) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->start(*thisUpdate, nextUpdate, number, deltaBase); });
}

int32_t opAddEntry(OstObject* self, const OstCrlEntry* entry) {
    Crl* crl = crlOf(self);
    if (!crl || !entry) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->addEntry(*entry); });
}

int32_t opSign(OstObject* self, const char16_t* issuer, const uint8_t authorityKeyId[OST_KEY_ID_SIZE],
               OstSigner* signer) {
    Crl* crl = crlOf(self);
    if (!crl || !issuer || !authorityKeyId || !signer) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->sign(issuer, authorityKeyId, signer); });
}

int32_t opIssuerDer(OstObject* self, Blob* out) {
    Crl* crl = crlOf(self);
    if (!crl || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->issuerDer(out); });
}

const OstCrlOps kCrlOps = {OST_OBJECT_BASE_OPS, opVerify, opInfo,
                           opEntry, opStart, opAddEntry, opSign, opIssuerDer};

const ASN1_OCTET_STRING* crlExtension(const X509_CRL* crl, int nid) {
    int index = X509_CRL_get_ext_by_NID(crl, nid, -1);
    return index < 0 ? nullptr : X509_EXTENSION_get_data(X509_CRL_get_ext(crl, index));
}

// The INTEGER extension value as 20 bytes; OST_ABSENT without the extension.
int32_t numberExtension(const X509_CRL* crl, int nid, uint8_t out[OST_SERIAL_SIZE]) {
    const ASN1_OCTET_STRING* value = crlExtension(crl, nid);
    if (!value) {
        return OST_ABSENT;
    }
    auto number = decodeWhole<ASN1_INTEGER>(value, d2i_ASN1_INTEGER, ASN1_INTEGER_free);
    return number ? putNumber(number.get(), out) : OST_E_DECODE;
}

// The OID text of an Extension's DER (SEQUENCE { OID, ... }); "" when it is none.
std::string extensionOid(const der::Bytes& extension) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, extension.data(), extension.size(), c, n)) {
        return {};
    }
    der::Reader inner(c, n);
    const uint8_t* oid = nullptr;
    size_t oidLength = 0;
    return inner.next(0x06, oid, oidLength) ? der::oidText(oid, oidLength) : std::string();
}

bool isTime(const der::Reader& r) { return r.peek(0x17) || r.peek(0x18); }

} // namespace

Crl::Crl() : Object(&kCrlOps.base, OST_IID_CRL) {}

Crl::~Crl() { X509_CRL_free(crl_); }

int32_t Crl::encode(Blob* out) {
    if (draft_) {
        return blobOf(draftDer(), out);
    }
    return der_.empty() ? OST_E_EMPTY : blobOf(der_, out);
}

int32_t Crl::decode(const Blob* der) {
    return decodeBytes(der->Data, static_cast<size_t>(der->Length));
}

int32_t Crl::decodeBytes(const uint8_t* data, size_t length) {
    const unsigned char* p = data;
    X509_CRL* decoded = d2i_X509_CRL(nullptr, &p, static_cast<long>(length));
    der::Bytes tbs;
    if (!decoded || p != data + length || !firstInnerElement(data, length, tbs)) {
        X509_CRL_free(decoded);
        return OST_E_DECODE;
    }
    X509_CRL_free(crl_);
    crl_ = decoded;
    der_.assign(data, data + length);
    tbs_ = std::move(tbs);
    draft_.reset();
    return OST_OK;
}

int32_t Crl::verify(const uint8_t* key, int32_t length, OstObject* parameters) const {
    if (!crl_) {
        return OST_E_EMPTY;
    }
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_CRL_get0_signature(crl_, &signature, &algorithm);
    return verifySigned(algorithm, signature, tbs_, key, length, *as<KeyParameters>(parameters));
}

int32_t Crl::info(OstCrlInfo& out) const {
    if (!crl_) {
        return OST_E_EMPTY;
    }
    std::memset(&out, 0, sizeof out);
    putText(nameToText(X509_CRL_get_issuer(crl_)), out.issuer, OST_NAME_MAX + 1);
    if (!timeOf(X509_CRL_get0_lastUpdate(crl_), &out.thisUpdate)) {
        return OST_E_DECODE;
    }
    if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl_)) {
        if (!timeOf(next, &out.nextUpdate)) {
            return OST_E_DECODE;
        }
        out.flags |= OST_CRL_NEXT_UPDATE;
    }
    if (const ASN1_OCTET_STRING* value = crlExtension(crl_, NID_authority_key_identifier)) {
        int32_t r = authorityKeyIdOf(value, out.authorityKeyId);
        if (r == OST_OK) {
            out.flags |= OST_CRL_AUTHORITY_KEY_ID;
        } else if (r != OST_ABSENT) {
            return r;
        }
    }
    int32_t r = numberExtension(crl_, NID_crl_number, out.number);
    if (r == OST_OK) {
        out.flags |= OST_CRL_NUMBER;
    } else if (r != OST_ABSENT) {
        return r;
    }
    r = numberExtension(crl_, NID_delta_crl, out.baseNumber);
    if (r == OST_OK) {
        out.flags |= OST_CRL_DELTA;
    } else if (r != OST_ABSENT) {
        return r;
    }
    out.entryCount = sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl_));
    if (out.entryCount < 0) {
        out.entryCount = 0;
    }
    return OST_OK;
}

int32_t Crl::entry(int32_t index, OstCrlEntry& out) const {
    if (!crl_) {
        return OST_E_EMPTY;
    }
    STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl_);
    if (index >= sk_X509_REVOKED_num(revoked)) {
        return OST_ABSENT;
    }
    const X509_REVOKED* item = sk_X509_REVOKED_value(revoked, index);
    std::memset(&out, 0, sizeof out);
    if (putNumber(X509_REVOKED_get0_serialNumber(item), out.serial) != OST_OK ||
        !timeOf(X509_REVOKED_get0_revocationDate(item), &out.revocationTime)) {
        return OST_E_DECODE;
    }
    int found = 0;
    auto* reason = static_cast<ASN1_ENUMERATED*>(
        X509_REVOKED_get_ext_d2i(item, NID_crl_reason, &found, nullptr));
    if (reason) {
        int64_t value = 0;
        bool ok = ASN1_ENUMERATED_get_int64(&value, reason) && value >= 0 && value <= 10;
        ASN1_ENUMERATED_free(reason);
        if (!ok) {
            return OST_E_DECODE;
        }
        out.reason = static_cast<int32_t>(value);
        out.flags |= OST_ENTRY_REASON;
    } else if (found != -1) {
        return OST_E_DECODE; // present but damaged, or there twice
    }
    auto* date = static_cast<ASN1_GENERALIZEDTIME*>(
        X509_REVOKED_get_ext_d2i(item, NID_invalidity_date, &found, nullptr));
    if (date) {
        bool ok = timeOf(date, &out.invalidityDate);
        ASN1_GENERALIZEDTIME_free(date);
        if (!ok) {
            return OST_E_DECODE;
        }
        out.flags |= OST_ENTRY_INVALIDITY_DATE;
    } else if (found != -1) {
        return OST_E_DECODE;
    }
    return OST_OK;
}

int32_t Crl::start(const VdSystemTime& thisUpdate, const VdSystemTime* nextUpdate,
                   const uint8_t number[OST_SERIAL_SIZE], const uint8_t* deltaBase) {
    if (!der::validTime(thisUpdate) || (nextUpdate && !der::validTime(*nextUpdate))) {
        return OST_E_ARGUMENT;
    }
    Draft draft;
    draft.thisUpdate = thisUpdate;
    if (nextUpdate) {
        draft.nextUpdate = *nextUpdate;
    }
    draft.number = der::unsignedInteger(number, OST_SERIAL_SIZE);
    if (deltaBase) {
        draft.deltaBase = der::unsignedInteger(deltaBase, OST_SERIAL_SIZE);
    }
    draft_ = std::move(draft);
    return OST_OK;
}

int32_t Crl::addEntry(const OstCrlEntry& e) {
    if (!draft_) {
        return OST_E_EMPTY;
    }
    if (!der::validTime(e.revocationTime) ||
        ((e.flags & OST_ENTRY_REASON) && (e.reason < 0 || e.reason > 10 || e.reason == 7)) ||
        ((e.flags & OST_ENTRY_INVALIDITY_DATE) && !der::validTime(e.invalidityDate))) {
        return OST_E_ARGUMENT;
    }
    der::Bytes content = der::unsignedInteger(e.serial, OST_SERIAL_SIZE);
    der::Bytes when = der::time(e.revocationTime);
    content.insert(content.end(), when.begin(), when.end());
    der::Bytes extensions;
    if (e.flags & OST_ENTRY_REASON) {
        der::Bytes reason =
            extension(kOidReasonCode, der::tlv(0x0A, der::Bytes{static_cast<uint8_t>(e.reason)}));
        extensions.insert(extensions.end(), reason.begin(), reason.end());
    }
    if (e.flags & OST_ENTRY_INVALIDITY_DATE) {
        der::Bytes date = extension(kOidInvalidityDate, der::generalizedTime(e.invalidityDate));
        extensions.insert(extensions.end(), date.begin(), date.end());
    }
    if (!extensions.empty()) {
        der::Bytes list = der::tlv(0x30, extensions);
        content.insert(content.end(), list.begin(), list.end());
    }
    draft_->entries.push_back(der::tlv(0x30, content));
    return OST_OK;
}

der::Bytes Crl::draftDer() const {
    der::Bytes content = der::integer(1); // v2
    auto append = [&](const der::Bytes& part) {
        content.insert(content.end(), part.begin(), part.end());
    };
    append(der::dstuAlgorithm());
    append(der::tlv(0x30, {})); // no issuer yet: signing names it
    append(der::time(draft_->thisUpdate));
    if (draft_->nextUpdate) {
        append(der::time(*draft_->nextUpdate));
    }
    if (!draft_->entries.empty()) {
        size_t size = 0;
        for (const der::Bytes& e : draft_->entries) {
            size += e.size();
        }
        der::Bytes list;
        list.reserve(size);
        for (const der::Bytes& e : draft_->entries) {
            list.insert(list.end(), e.begin(), e.end());
        }
        append(der::tlv(0x30, list));
    }
    der::Bytes extensions = extension(kOidCrlNumber, draft_->number);
    if (!draft_->deltaBase.empty()) {
        der::Bytes delta = extension(kOidDeltaIndicator, draft_->deltaBase, true);
        extensions.insert(extensions.end(), delta.begin(), delta.end());
    }
    append(der::tlv(0xA0, der::tlv(0x30, extensions)));
    return der::sequence({der::tlv(0x30, content), der::dstuAlgorithm(), der::tlv(0x03, {0x00})});
}

int32_t Crl::sign(const char16_t* issuer, const uint8_t authorityKeyId[OST_KEY_ID_SIZE],
                  OstSigner* signer) {
    if (draft_) {
        der::Bytes unsigned_ = draftDer();
        if (int32_t r = decodeBytes(unsigned_.data(), unsigned_.size()); r != OST_OK) {
            return r;
        }
    }
    if (!crl_) {
        return OST_E_EMPTY;
    }
    der::Bytes name = nameDer(issuer);
    if (name.empty()) {
        return OST_E_ARGUMENT;
    }
    // The decoded tbsCertList, element by element.
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, tbs_.data(), tbs_.size(), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader r(c, n);
    const uint8_t* whole = nullptr;
    size_t wholeLength = 0;
    if (r.peek(0x02) && !r.next(0x02, c, n)) {
        return OST_E_DECODE;
    }
    der::Bytes content = der::integer(1);
    auto append = [&](const der::Bytes& part) {
        content.insert(content.end(), part.begin(), part.end());
    };
    if (!r.next(0x30, c, n) || !r.next(0x30, c, n) || !isTime(r) ||
        !r.nextAny(c, n, &whole, &wholeLength)) {
        return OST_E_DECODE; // signature algorithm and issuer are replaced
    }
    append(der::dstuAlgorithm());
    append(name);
    append(der::Bytes(whole, whole + wholeLength)); // thisUpdate
    if (isTime(r)) {
        r.nextAny(c, n, &whole, &wholeLength);
        append(der::Bytes(whole, whole + wholeLength));
    }
    if (r.peek(0x30)) {
        r.next(0x30, c, n, &whole, &wholeLength);
        append(der::Bytes(whole, whole + wholeLength));
    }
    der::Bytes extensions;
    if (r.peek(0xA0)) {
        std::vector<der::Bytes> list;
        if (!r.next(0xA0, c, n) || !der::onlyElement(0x30, c, n, c, n) ||
            !der::elements(c, n, list)) {
            return OST_E_DECODE;
        }
        for (const der::Bytes& e : list) {
            if (extensionOid(e) != kOidAuthorityKeyId) {
                extensions.insert(extensions.end(), e.begin(), e.end());
            }
        }
    }
    if (!r.atEnd()) {
        return OST_E_DECODE;
    }
    der::Bytes aki = extension(
        kOidAuthorityKeyId,
        der::tlv(0x30, der::tlv(0x80, der::Bytes(authorityKeyId, authorityKeyId + OST_KEY_ID_SIZE))));
    extensions.insert(extensions.end(), aki.begin(), aki.end());
    append(der::tlv(0xA0, der::tlv(0x30, extensions)));
    der::Bytes signedCrl;
    if (int32_t result = signWhole(der::tlv(0x30, content), signer, signedCrl); result != OST_OK) {
        return result;
    }
    return decodeBytes(signedCrl.data(), signedCrl.size());
}

int32_t Crl::issuerDer(Blob* out) const {
    if (!crl_) {
        return OST_E_EMPTY;
    }
    der::Bytes bytes = der::encoded(X509_CRL_get_issuer(crl_), i2d_X509_NAME);
    return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
}

} // namespace ostrel
