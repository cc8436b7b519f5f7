// The CRL object: the header read through X509_CRL and the entries by hand, drafting and
// signing in DER (Crl.h).
#include "outside/ostrel/Crl.h"

#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/ExtensionValues.h"
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/Keys.h"
#include "outside/ostrel/NameText.h"

#include <openssl/x509v3.h>

#include <climits>
#include <cstring>
#include <memory>

namespace ostrel {

namespace {

// These texts serve writing and the filter in sign. Reading goes by OpenSSL's NIDs for the CRL's
// own extensions and by the byte forms below for those of an entry.
constexpr char kOidReasonCode[] = "2.5.29.21";
constexpr char kOidInvalidityDate[] = "2.5.29.24";
constexpr char kOidCrlNumber[] = "2.5.29.20";
constexpr char kOidDeltaIndicator[] = "2.5.29.27";
constexpr char kOidAuthorityKeyId[] = "2.5.29.35";

// Null when the object is not a CRL; the op functions test for it before they use the result.
Crl* crlOf(OstObject* self) { return as<Crl>(self); }

// The op functions check pointers and simple ranges, then call the method inside guarded. The type
// of parameters must be checked here, because Crl::verify dereferences the cast without a test.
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
    // Only a negative index is an argument error. One past the end is left to Crl::entry, which
    // answers OST_ABSENT, so a caller can walk the list until then.
    if (!crl || !out || index < 0) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return crl->entry(index, *out); });
}

int32_t opStart(OstObject* self, const VdSystemTime* thisUpdate, const VdSystemTime* nextUpdate,
                const uint8_t number[OST_SERIAL_SIZE], const uint8_t* deltaBase) {
    Crl* crl = crlOf(self);
    // nextUpdate and deltaBase may be null: the first leaves the field out, the second makes the
    // list a full CRL instead of a delta.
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

// Filled by position, so the order here must follow the fields of OstCrlOps.
const OstCrlOps kCrlOps = {OST_OBJECT_BASE_OPS, opVerify, opInfo,
                           opEntry, opStart, opAddEntry, opSign, opIssuerDer};

const ASN1_OCTET_STRING* crlExtension(const X509_CRL* crl, int nid) {
    // Starting at -1 searches from the first extension. The returned value belongs to the CRL and
    // must not be freed.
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
    // A malformed extension yields an empty text, which matches no OID; the filter in sign
    // therefore keeps it instead of dropping it.
    if (!der::onlyElement(0x30, extension.data(), extension.size(), c, n)) {
        return {};
    }
    der::Reader inner(c, n);
    const uint8_t* oid = nullptr;
    size_t oidLength = 0;
    return inner.next(0x06, oid, oidLength) ? der::oidText(oid, oidLength) : std::string();
}

bool isTime(const der::Reader& r) { return r.peek(0x17) || r.peek(0x18); }

// The OIDs (content bytes) of the two entry extensions read.
constexpr uint8_t kReasonCodeOid[] = {0x55, 0x1D, 0x15};
// The first byte packs two arcs: 2.5 is 2 * 40 + 5 = 85 = 0x55. Then 29 is 0x1D and 24 is 0x18,
// which gives 2.5.29.24.
constexpr uint8_t kInvalidityDateOid[] = {0x55, 0x1D, 0x18};

bool sameOid(const uint8_t* content, size_t length, const uint8_t (&oid)[3]) {
    return length == sizeof oid && std::memcmp(content, oid, sizeof oid) == 0;
}

// The content of a UTCTime (tag 0x17) or GeneralizedTime as timeOf reads that time.
bool timeOfContent(uint8_t tag, const uint8_t* content, size_t length, VdSystemTime* out) {
    // Far more than a time needs; the limit also keeps the length within the int of ASN1_STRING.
    if (length > 64) {
        return false;
    }
    // A stack object that borrows the content bytes, so reading a time allocates nothing here. It
    // must not be freed, and the const_cast is needed only because the field is not const.
    ASN1_STRING time{};
    time.length = static_cast<int>(length);
    time.type = tag == 0x17 ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
    time.data = const_cast<uint8_t*>(content);
    return timeOf(&time, out);
}

// The serial INTEGER (its whole encoding, and its content) as putNumber gives it.
int32_t entrySerial(const uint8_t* whole, size_t wholeLength, const uint8_t* content, size_t length,
                    uint8_t out[OST_SERIAL_SIZE]) {
    // Ordinary serials are copied without creating an OpenSSL object, which matters when a list
    // has very many entries. An empty or negative INTEGER falls through to OpenSSL below.
    if (length > 0 && !(content[0] & 0x80)) { // not negative: the magnitude as it stands
        // A leading zero belongs there only to keep the number positive. 00 9C 41 is stored as 9C
        // 41, while 00 1C 41 is refused.
        if (length > 1 && content[0] == 0) {
            if (!(content[1] & 0x80)) {
                return OST_E_DECODE; // padded with a zero byte it did not need
            }
            ++content;
            --length;
        }
        // Measured after the sign byte is gone, so a full-size serial with its top bit set still
        // fits. Shorter ones are right-aligned: 9C 41 fills the last two bytes, with zeros before
        // it.
        if (length > OST_SERIAL_SIZE) {
            return OST_E_DECODE;
        }
        std::memset(out, 0, OST_SERIAL_SIZE);
        std::memcpy(out + OST_SERIAL_SIZE - length, content, length);
        return OST_OK;
    }
    // A negative serial (which some issuers write by mistake) as OpenSSL reads it.
    const unsigned char* p = whole;
    std::unique_ptr<ASN1_INTEGER, decltype(&ASN1_INTEGER_free)> number(
        d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(wholeLength)), ASN1_INTEGER_free);
    // The number must use up the whole encoding, or the element was malformed.
    return number && p == whole + wholeLength ? putNumber(number.get(), out) : OST_E_DECODE;
}

// The reason code and invalidity date among an entry's extensions (the content of its
// Extensions SEQUENCE); every extension must be well formed, and neither of the two there
// twice.
int32_t entryExtensions(const uint8_t* data, size_t length, OstCrlEntry& out) {
    der::Reader list(data, length);
    while (!list.atEnd()) {
        const uint8_t* c = nullptr;
        size_t n = 0;
        const uint8_t* oid = nullptr;
        size_t oidLength = 0;
        const uint8_t* value = nullptr;
        size_t valueLength = 0;
        if (!list.next(0x30, c, n)) {
            return OST_E_DECODE;
        }
        der::Reader extension(c, n);
        // An extension is an OID, an optional critical flag of one byte, and an OCTET STRING
        // holding the value, with nothing after it.
        if (!extension.next(0x06, oid, oidLength) ||
            (extension.peek(0x01) && (!extension.next(0x01, c, n) || n != 1)) ||
            !extension.next(0x04, value, valueLength) || !extension.atEnd()) {
            return OST_E_DECODE;
        }
        // The flags double as the record of what was already seen, so a repeated extension is an
        // error. This needs out.flags to be zero on entry, which readEntry sees to.
        if (sameOid(oid, oidLength, kReasonCodeOid)) {
            // ENUMERATED 0..10: one byte.
            if ((out.flags & OST_ENTRY_REASON) ||
                !der::onlyElement(0x0A, value, valueLength, c, n) || n != 1 || c[0] > 10) {
                return OST_E_DECODE;
            }
            out.reason = c[0];
            out.flags |= OST_ENTRY_REASON;
        } else if (sameOid(oid, oidLength, kInvalidityDateOid)) {
            // An invalidity date is a GeneralizedTime only, unlike the revocation time, which may
            // take either form.
            if ((out.flags & OST_ENTRY_INVALIDITY_DATE) ||
                !der::onlyElement(0x18, value, valueLength, c, n) ||
                !timeOfContent(0x18, c, n, &out.invalidityDate)) {
                return OST_E_DECODE;
            }
            out.flags |= OST_ENTRY_INVALIDITY_DATE;
        }
    }
    return OST_OK;
}

// One revoked entry (its whole encoding): SEQUENCE { serial, revocation time, extensions
// OPTIONAL }.
int32_t readEntry(const uint8_t* data, size_t length, OstCrlEntry& out) {
    // Clears the flags that entryExtensions tests, and leaves zeros in the optional fields an
    // entry does not have.
    std::memset(&out, 0, sizeof out);
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* whole = nullptr;
    size_t wholeLength = 0;
    if (!der::onlyElement(0x30, data, length, c, n)) {
        return OST_E_DECODE;
    }
    der::Reader entry(c, n);
    // The conditions run in order and reuse the same variables: the serial is converted before
    // nextAny overwrites them. After that, whole points at the time, and its first byte is the tag
    // that tells the two time forms apart.
    if (!entry.next(0x02, c, n, &whole, &wholeLength) ||
        entrySerial(whole, wholeLength, c, n, out.serial) != OST_OK || !isTime(entry) ||
        !entry.nextAny(c, n, &whole, &wholeLength) ||
        !timeOfContent(whole[0], c, n, &out.revocationTime)) {
        return OST_E_DECODE;
    }
    // Extensions are optional, but when something follows the time it must be exactly one SEQUENCE
    // that ends the entry.
    if (!entry.atEnd()) {
        if (!entry.next(0x30, c, n) || !entry.atEnd()) {
            return OST_E_DECODE;
        }
        return entryExtensions(c, n, out);
    }
    return OST_OK;
}

} // namespace

Crl::Crl() : Object(&kCrlOps.base, OST_IID_CRL) {}

Crl::~Crl() { X509_CRL_free(crl_); }

int32_t Crl::encode(Blob* out) {
    // A draft comes before a decoded CRL and is encoded unsigned. Decoding or signing ends the
    // draft, and after that the stored bytes are returned.
    if (draft_) {
        return blobOf(draftDer(), out);
    }
    return der_.empty() ? OST_E_EMPTY : blobOf({der_.data(), der_.size()}, out);
}

int32_t Crl::decode(const Blob* der) {
    return decodeBytes(der->Data, static_cast<size_t>(der->Length));
}

// Checks the outline by hand and lets OpenSSL decode a copy without the revoked entries, so a long
// list does not become one object per entry. The members change only after the last check, so
// bytes that do not decode leave the object as it was.
int32_t Crl::decodeBytes(const uint8_t* data, size_t length) {
    // CertificateList { tbsCertList, signatureAlgorithm, signature }
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!data || !der::onlyElement(0x30, data, length, c, n)) {
        return OST_E_DECODE;
    }
    // Kept now because c and n are reused by the reads that follow, while the end is needed to
    // copy the signature fields.
    const uint8_t* const end = c + n;
    der::Reader outer(c, n);
    const uint8_t* tbsContent = nullptr;
    size_t tbsContentLength = 0;
    const uint8_t* tbs = nullptr;
    size_t tbsLength = 0;
    if (!outer.next(0x30, tbsContent, tbsContentLength, &tbs, &tbsLength)) {
        return OST_E_DECODE;
    }
    // version, signature, issuer, thisUpdate, nextUpdate, and then the revoked entries.
    der::Reader fields(tbsContent, tbsContentLength);
    // The version and the second time, nextUpdate, are optional. The two SEQUENCEs between them
    // are the signature algorithm and the issuer.
    if ((fields.peek(0x02) && !fields.next(0x02, c, n)) || !fields.next(0x30, c, n) ||
        !fields.next(0x30, c, n) || !isTime(fields) || !fields.nextAny(c, n) ||
        (isTime(fields) && !fields.nextAny(c, n))) {
        return OST_E_DECODE;
    }
    const uint8_t* entries = nullptr;
    size_t entriesLength = 0;
    const uint8_t* list = nullptr;
    size_t listLength = 0;
    if (fields.peek(0x30) && !fields.next(0x30, entries, entriesLength, &list, &listLength)) {
        return OST_E_DECODE;
    }
    // Each entry is an element of its own, read when asked for.
    int32_t count = 0;
    // Only the outer SEQUENCE of each entry is checked and counted here. Its fields are checked by
    // readEntry, so a faulty entry shows up when it is asked for. Without a list the length is
    // zero and the loop does not run.
    for (der::Reader walk(entries, entriesLength); !walk.atEnd(); ++count) {
        if (count == INT32_MAX || !walk.next(0x30, c, n)) {
            return OST_E_DECODE;
        }
    }
    // OpenSSL reads the rest: the CRL without its list of entries.
    der::Bytes header;
    const uint8_t* decodeFrom = data;
    size_t decodeLength = length;
    if (list) {
        // Joins the fields before and after the list, and der::tlv writes new lengths around them.
        // The signature does not fit this shortened form, so the place of the original tbsCertList
        // is remembered further down.
        der::Bytes tbsFields(tbsContent, list);
        tbsFields.insert(tbsFields.end(), list + listLength, tbsContent + tbsContentLength);
        der::Bytes content = der::tlv(0x30, tbsFields);
        content.insert(content.end(), tbs + tbsLength, end); // signatureAlgorithm, signature
        header = der::tlv(0x30, content);
        decodeFrom = header.data();
        decodeLength = header.size();
    }
    platform::LargeBuffer bytes;
    bytes.assign(data, length);
    const unsigned char* p = decodeFrom;
    X509_CRL* decoded = d2i_X509_CRL(nullptr, &p, static_cast<long>(decodeLength));
    // OpenSSL must have used every byte. The entry list is limited to 32-bit lengths because
    // entryStarts_ stores its offsets as uint32_t.
    if (!decoded || p != decodeFrom + decodeLength || entriesLength > UINT32_MAX) {
        X509_CRL_free(decoded);
        return OST_E_DECODE;
    }
    X509_CRL_free(crl_);
    crl_ = decoded;
    der_ = std::move(bytes);
    // Places are kept as offsets, since der_ is a copy at another address than data.
    tbsAt_ = static_cast<size_t>(tbs - data);
    tbsLength_ = tbsLength;
    entriesAt_ = list ? static_cast<size_t>(entries - data) : 0;
    entriesLength_ = entriesLength;
    entryCount_ = count;
    {
        std::lock_guard<std::mutex> lock(entriesLock_);
        // Swapping with an empty vector also gives the memory back. entryAt takes the empty index
        // as the sign to build a new one for the new list.
        std::vector<uint32_t>().swap(entryStarts_);
    }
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
    // The signature and algorithm come from the decoded header, and the signed bytes from tbs(),
    // because crl_ itself lacks the revoked entries.
    return verifySigned(algorithm, signature, tbs(), key, length, *as<KeyParameters>(parameters));
}

int32_t Crl::info(OstCrlInfo& out) const {
    if (!crl_) {
        return OST_E_EMPTY;
    }
    // Optional fields that are missing stay zero, and the flags tell them apart from fields whose
    // value is zero.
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
        // A missing key identifier is no error, but one that does not decode fails the whole call.
        // The two numbers below are treated the same way.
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
    // Counted while decoding, because crl_ was decoded without its entries and cannot tell.
    out.entryCount = entryCount_;
    return OST_OK;
}

// Finds the bytes of an entry through an index built on first use, so that reading entries by
// number need not walk the list each time. The lock is there because this const method fills the
// index.
bool Crl::entryAt(int32_t index, size_t& at, size_t& length) const {
    std::lock_guard<std::mutex> lock(entriesLock_);
    if (entryStarts_.empty() && entryCount_ > 0) {
        entryStarts_.reserve(static_cast<size_t>(entryCount_));
        const uint8_t* list = der_.data() + entriesAt_;
        der::Reader walk(list, entriesLength_);
        const uint8_t* c = nullptr;
        size_t n = 0;
        const uint8_t* whole = nullptr;
        size_t wholeLength = 0;
        // decodeBytes has walked the same bytes with the same tag, so this loop finds the entries
        // it counted.
        while (walk.next(0x30, c, n, &whole, &wholeLength)) {
            entryStarts_.push_back(static_cast<uint32_t>(whole - list));
        }
    }
    if (index < 0 || static_cast<size_t>(index) >= entryStarts_.size()) {
        return false;
    }
    const size_t i = static_cast<size_t>(index);
    // An entry ends where the next one starts, and the last at the end of the list. With the list
    // at 100, 70 bytes long and starts 0 and 30, entry 1 lies at 130 and is 100 + 70 - 130 = 40
    // bytes long.
    const size_t end = i + 1 < entryStarts_.size() ? entryStarts_[i + 1] : entriesLength_;
    at = entriesAt_ + entryStarts_[i];
    length = entriesAt_ + end - at;
    return true;
}

int32_t Crl::entry(int32_t index, OstCrlEntry& out) const {
    if (!crl_) {
        return OST_E_EMPTY;
    }
    size_t at = 0;
    size_t length = 0;
    // An index past the count is turned away first, without building the index of starts.
    if (index >= entryCount_ || !entryAt(index, at, length)) {
        return OST_ABSENT;
    }
    return readEntry(der_.data() + at, length, out);
}

// Begins a draft and discards an earlier one. A CRL decoded before stays in place beside it: info,
// entry and verify still read that one, while encode and sign go by the draft.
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
    // Stored already encoded as a DER INTEGER, ready to be the extension's value.
    draft.number = der::unsignedInteger(number, OST_SERIAL_SIZE);
    // An empty deltaBase marks a full CRL, and draftDer leaves out the delta indicator for it.
    if (deltaBase) {
        draft.deltaBase = der::unsignedInteger(deltaBase, OST_SERIAL_SIZE);
    }
    draft_ = std::move(draft);
    return OST_OK;
}

// Needs a draft from start. Each entry is encoded at once and kept in the order of the calls; a
// serial added twice is listed twice.
int32_t Crl::addEntry(const OstCrlEntry& e) {
    if (!draft_) {
        return OST_E_EMPTY;
    }
    // Reason codes run from 0 to 10, with 7 unused in the standard. The reason and the invalidity
    // date are checked only when their flag is set, so the fields may hold anything otherwise.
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
        // The value is an ENUMERATED of one byte; reason 1, for example, is 0A 01 01.
        der::Bytes reason =
            extension(kOidReasonCode, der::tlv(0x0A, der::Bytes{static_cast<uint8_t>(e.reason)}));
        extensions.insert(extensions.end(), reason.begin(), reason.end());
    }
    if (e.flags & OST_ENTRY_INVALIDITY_DATE) {
        der::Bytes date = extension(kOidInvalidityDate, der::generalizedTime(e.invalidityDate));
        extensions.insert(extensions.end(), date.begin(), date.end());
    }
    // An entry with no extensions leaves the field out, because an Extensions SEQUENCE may not be
    // empty.
    if (!extensions.empty()) {
        der::Bytes list = der::tlv(0x30, extensions);
        content.insert(content.end(), list.begin(), list.end());
    }
    draft_->entries.push_back(der::tlv(0x30, content));
    return OST_OK;
}

// Writes the draft as a complete CertificateList with an empty issuer and an empty signature. That
// makes it well-formed enough for decodeBytes, which sign uses to turn the draft into a decoded
// CRL.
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
    // The list is optional and left out when nothing is revoked. Adding up the sizes first lets
    // the joined list be allocated once.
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
    // The lone zero byte is the count of unused bits, so this is a BIT STRING with no bits in it.
    return der::sequence({der::tlv(0x30, content), der::dstuAlgorithm(), der::tlv(0x03, {0x00})});
}

// Rebuilds the tbsCertList with the given issuer and key identifier, has it signed, and decodes
// the result. It works on a draft or on a CRL decoded earlier, which makes signing a list again
// possible.
int32_t Crl::sign(const char16_t* issuer, const uint8_t authorityKeyId[OST_KEY_ID_SIZE],
                  OstSigner* signer) {
    if (draft_) {
        // Decoding ends the draft. If a later step fails, the unsigned list remains as the decoded
        // CRL, and another call to sign takes it up from there.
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
    if (!der::onlyElement(0x30, tbs().data(), tbs().size(), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader r(c, n);
    const uint8_t* whole = nullptr;
    size_t wholeLength = 0;
    if (r.peek(0x02) && !r.next(0x02, c, n)) {
        return OST_E_DECODE;
    }
    // The version is written anew as 1, meaning v2, whether or not the source had one, since
    // extensions are always added below.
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
    // The times and the entry list are copied with their original encoding, so only the fields
    // replaced here differ from the source.
    append(der::Bytes(whole, whole + wholeLength)); // thisUpdate
    // A second time is nextUpdate; without one the field stays out of the new list too.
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
            // The old authority key identifier is dropped because the new one is added below; a
            // CRL signed again would otherwise carry both. Other extensions keep their bytes and
            // their order.
            if (extensionOid(e) != kOidAuthorityKeyId) {
                extensions.insert(extensions.end(), e.begin(), e.end());
            }
        }
    }
    // Anything after the extensions would be lost from the new list, so it is refused.
    if (!r.atEnd()) {
        return OST_E_DECODE;
    }
    // The key identifier is field [0] of the extension's SEQUENCE, hence the tag 0x80.
    der::Bytes aki = extension(
        kOidAuthorityKeyId,
        der::tlv(0x30, der::tlv(0x80, der::Bytes(authorityKeyId, authorityKeyId + OST_KEY_ID_SIZE))));
    extensions.insert(extensions.end(), aki.begin(), aki.end());
    append(der::tlv(0xA0, der::tlv(0x30, extensions)));
    der::Bytes signedCrl;
    if (int32_t result = signWhole(der::tlv(0x30, content), signer, signedCrl); result != OST_OK) {
        return result;
    }
    // Decoding the signed bytes sets the header, the offsets and the entry count together, so
    // info, entry and verify read the signed list from now on.
    return decodeBytes(signedCrl.data(), signedCrl.size());
}

int32_t Crl::issuerDer(Blob* out) const {
    if (!crl_) {
        return OST_E_EMPTY;
    }
    // Encoded from the decoded header. After start without sign this is still the issuer of the
    // earlier CRL, as a draft has none.
    der::Bytes bytes = der::encoded(X509_CRL_get_issuer(crl_), i2d_X509_NAME);
    return bytes.empty() ? OST_E_FAILED : blobOf(bytes, out);
}

} // namespace ostrel
