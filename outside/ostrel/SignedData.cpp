// SignedData: the model of SignedData.h, read from and written to DER by hand.
#include "outside/ostrel/SignedData.h"

#include "outside/ostrel/OstrelTsp.h"

#include <openssl/cms.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ostrel {

namespace {

using der::Bytes;

// Turns DER into a SignedData model and back. decode hands the input to parse, which walks it with
// der::Reader and gives each SignerInfo to parseSigner; encoded writes the fields back in the same
// order and calls CmsSigner::encode for each signer. Parts are stored as raw bytes, some as whole
// elements with tag and length and some as content only, so the writers add a header to the second
// kind and none to the first. A parser returns false at the first mismatch and can leave its
// output half filled, which is why decode works on a local model.
Bytes whole(const uint8_t* data, size_t length) { return Bytes(data, data + length); }

void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

// The OID of the first element of an AlgorithmIdentifier's content.
bool algorithmOid(const uint8_t* content, size_t length, std::string& oid) {
    der::Reader reader(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!reader.next(0x06, c, n)) {
        return false;
    }
    oid = der::oidText(c, n);
    return !oid.empty();
}

// Reads the fields in their fixed SignerInfo order, as each next call consumes one element. c and
// n receive an element's content, w and wn the same element with its header; the whole form is
// what encode later copies out unchanged. On false, s may be partly filled, and parse drops it.
bool parseSigner(const uint8_t* content, size_t length, CmsSigner& s) {
    der::Reader reader(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!reader.next(0x02, c, n) || !der::smallInteger(c, n, s.version)) {
        return false;
    }
    // The tag alone decides the kind of signer identifier: 0x30 is issuer and serial, 0x80 a key
    // identifier. The choice also fixes which version the last line accepts.
    if (reader.peek(0x30)) {
        reader.next(0x30, c, n, &w, &wn);
        s.sid = whole(w, wn);
        if (!readIssuerAndSerial(c, n, s.issuerDer, s.serial)) {
            return false;
        }
    } else if (reader.next(0x80, c, n, &w, &wn)) {
        s.sid = whole(w, wn);
        s.byKeyId = true;
        s.keyId = whole(c, n);
    } else {
        return false;
    }
    if (!reader.next(0x30, c, n, &w, &wn) || !algorithmOid(c, n, s.digestOid)) {
        return false;
    }
    s.digestAlgorithm = whole(w, wn);
    if (reader.peek(0xA0)) {
        reader.next(0xA0, c, n);
        s.hasSignedAttributes = true;
        // The attributes are kept twice: the raw bytes are what encode writes, the parsed list
        // only serves lookups. A change made to signedList alone therefore never reaches the
        // encoding.
        s.signedAttributes = whole(c, n);
        if (!parseAttributes(c, n, s.signedList)) {
            return false;
        }
    }
    if (!reader.next(0x30, c, n, &w, &wn) || !algorithmOid(c, n, s.signatureOid)) {
        return false;
    }
    s.signatureAlgorithm = whole(w, wn);
    if (!reader.next(0x04, c, n)) {
        return false;
    }
    s.signature = whole(c, n);
    if (reader.peek(0xA1)) {
        reader.next(0xA1, c, n);
        if (!parseAttributes(c, n, s.unsignedList)) {
            return false;
        }
    }
    // RFC 5652: version 1 goes with issuer and serial, 3 with a key identifier.
    return reader.atEnd() && s.version == (s.byKeyId ? 3 : 1);
}

// DER SET OF order: encodings compared as octet strings, the shorter padded with zeros.
bool derLess(const Bytes& a, const Bytes& b) {
    // With 30 03 against 30 03 01 the third position compares 0 with 1, so the shorter one sorts
    // first. Encodings that differ only in trailing zero bytes count as equal.
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = i < a.size() ? a[i] : 0;
        uint8_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

} // namespace

// Each attribute must be a SEQUENCE of exactly an OID and a SET. Results are appended to out, so
// it should start empty, and entries read before a failure stay in it.
bool parseAttributes(const uint8_t* content, size_t length, std::vector<CmsAttribute>& out) {
    der::Reader reader(content, length);
    while (!reader.atEnd()) {
        const uint8_t* c = nullptr;
        size_t n = 0;
        if (!reader.next(0x30, c, n)) {
            return false;
        }
        der::Reader attribute(c, n);
        CmsAttribute a;
        if (!attribute.next(0x06, c, n)) {
            return false;
        }
        a.oid = der::oidText(c, n);
        if (a.oid.empty() || !attribute.next(0x31, c, n) || !attribute.atEnd() ||
            !der::elements(c, n, a.values)) {
            return false;
        }
        out.push_back(std::move(a));
    }
    return true;
}

// The issuer comes back with its header, the serial as bare content. Both are assigned only after
// the whole structure has matched, so a failure leaves them untouched. An INTEGER without content
// bytes is refused.
bool readIssuerAndSerial(const uint8_t* content, size_t length, Bytes& issuer, Bytes& serial) {
    der::Reader id(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* name = nullptr;
    size_t nameLength = 0;
    if (!id.next(0x30, c, n, &name, &nameLength) || !id.next(0x02, c, n) || !id.atEnd() || n == 0) {
        return false;
    }
    issuer = whole(name, nameLength);
    serial = whole(c, n);
    return true;
}

// For content 00 8F 12 the loop skips one zero, n is 2, and the bytes land in out[18] and out[19]
// behind 18 zeros.
bool serialFromInteger(const Bytes& content, uint8_t out[OST_SERIAL_SIZE]) {
    size_t first = 0;
    // Stops before the last byte, so a serial of a single 00 keeps one byte and gives an all-zero
    // result instead of an empty one.
    while (first + 1 < content.size() && content[first] == 0) {
        ++first;
    }
    const size_t n = content.size() - first;
    if (content.empty() || n > OST_SERIAL_SIZE) {
        return false;
    }
    std::memset(out, 0, OST_SERIAL_SIZE);
    std::memcpy(out + OST_SERIAL_SIZE - n, content.data() + first, n);
    return true;
}

// Sorts its own copy and returns the elements without a header, because callers wrap them in
// different tags: 0x31 for attribute values, 0xA1 for unsigned attributes.
Bytes setOf(std::vector<Bytes> elements) {
    std::sort(elements.begin(), elements.end(), derLess);
    Bytes content;
    for (const Bytes& e : elements) {
        append(content, e);
    }
    return content;
}

Bytes encodeAttribute(const CmsAttribute& attribute) {
    return der::sequence({der::oid(attribute.oid.c_str()), der::tlv(0x31, setOf(attribute.values))});
}

// Returns the first match as a pointer into the signer's own list; adding to or removing from that
// list can invalidate it.
const CmsAttribute* CmsSigner::attribute(bool signedOne, const std::string& oid) const {
    for (const CmsAttribute& a : signedOne ? signedList : unsignedList) {
        if (a.oid == oid) {
            return &a;
        }
    }
    return nullptr;
}

// Writes sid and the two algorithms as stored, header included, while signature and the signed
// attributes get theirs here. Unsigned attributes are built anew from unsignedList and sorted, so
// additions to that list do take effect.
Bytes CmsSigner::encode() const {
    Bytes content = der::integer(version);
    append(content, sid);
    append(content, digestAlgorithm);
    // Tests the flag and not the size, so a signer that came with an empty [0] gets it back.
    if (hasSignedAttributes) {
        append(content, der::tlv(0xA0, signedAttributes));
    }
    append(content, signatureAlgorithm);
    append(content, der::tlv(0x04, signature));
    if (!unsignedList.empty()) {
        std::vector<Bytes> list;
        for (const CmsAttribute& a : unsignedList) {
            list.push_back(encodeAttribute(a));
        }
        append(content, der::tlv(0xA1, setOf(std::move(list))));
    }
    return der::tlv(0x30, content);
}

// A const object at namespace scope has internal linkage by default; extern is what lets the
// constructor refer to the table defined elsewhere.
extern const OstSignedDataOps kSignedDataOps; // SignedDataOps.cpp

SignedData::SignedData() : Object(&kSignedDataOps.bundle.base, OST_IID_SIGNED_DATA) {}

// Replaces the whole model, so certificates, CRLs and signers held before are gone. The version is
// stored as a complete INTEGER element, since encoded copies it without adding a header.
void SignedData::makeEmpty() {
    m_ = Model();
    m_.present = true;
    m_.version = der::integer(1);
    m_.contentType = OST_OID_DATA;
}

// A null content means detached: only the type is written. A pointer to empty bytes is different
// and yields an OCTET STRING of length zero. Existing signers and certificates are left as they
// are.
void SignedData::setContent(const std::string& oid, const Bytes* content) {
    if (!m_.present) {
        makeEmpty();
    }
    m_.contentType = oid;
    m_.hasContent = content != nullptr;
    m_.content = content ? *content : Bytes();
}

// Duplicates are found by comparing whole encodings, so the same OID once with NULL parameters and
// once without gives two entries.
void SignedData::addDigestAlgorithm(const Bytes& algorithm) {
    auto& list = m_.digestAlgorithms;
    if (std::find(list.begin(), list.end(), algorithm) == list.end()) {
        list.push_back(algorithm);
    }
}

Bytes SignedData::encoded() const {
    if (!m_.present) {
        return {};
    }
    Bytes content = m_.version;
    Bytes algorithms;
    for (const Bytes& a : m_.digestAlgorithms) {
        append(algorithms, a);
    }
    append(content, der::tlv(0x31, algorithms));
    Bytes encapsulated = der::oid(m_.contentType.c_str());
    if (m_.hasContent) {
        append(encapsulated, der::tlv(0xA0, der::octets(m_.content)));
    }
    append(content, der::tlv(0x30, encapsulated));
    // Certificates and CRLs are optional: an empty certificate list writes no [0] at all, whereas
    // CRLs follow their flag.
    if (!m_.certificates.empty()) {
        Bytes certs;
        for (const Bytes& c : m_.certificates) {
            append(certs, c);
        }
        append(content, der::tlv(0xA0, certs));
    }
    if (m_.hasCrls) {
        append(content, der::tlv(0xA1, m_.crls));
    }
    Bytes signers;
    for (const CmsSigner& s : m_.signers) {
        append(signers, s.encode());
    }
    append(content, der::tlv(0x31, signers));
    return der::sequence({der::oid(OST_OID_SIGNED_DATA), der::tlv(0xA0, der::tlv(0x30, content))});
}

int32_t SignedData::encode(Blob* out) {
    return m_.present ? blobOf(encoded(), out) : OST_E_EMPTY;
}

// m_ is replaced only after a complete parse, so a failed decode leaves the object with its former
// value.
int32_t SignedData::decode(const Blob* der) {
    Model parsed;
    if (parse(der->Data, static_cast<size_t>(der->Length), parsed)) {
        m_ = std::move(parsed);
        return OST_OK;
    }
    // BER (indefinite lengths, constructed strings): read once more from its DER form.
    const unsigned char* p = der->Data;
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &p, der->Length), CMS_ContentInfo_free);
    // d2i moves p past what it consumed; anything left behind the structure makes the input
    // invalid.
    if (!cms || p != der->Data + der->Length) {
        return OST_E_DECODE;
    }
    Bytes normal = der::encoded(cms.get(), i2d_CMS_ContentInfo);
    // The first attempt may have filled some lists already, and parse appends to them, so the
    // model is reset before the second one.
    parsed = Model();
    if (normal.empty() || !parse(normal.data(), normal.size(), parsed)) {
        return OST_E_DECODE;
    }
    m_ = std::move(parsed);
    return OST_OK;
}

// Unwraps ContentInfo, then reads version, digest algorithms, encapsulated content, optional
// certificates and CRLs, and signers. Every level that is read to its end must be used up exactly.
bool SignedData::parse(const uint8_t* data, size_t length, Model& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!der::onlyElement(0x30, data, length, c, n)) {
        return false;
    }
    der::Reader info(c, n);
    if (!info.next(0x06, c, n) || der::oidText(c, n) != OST_OID_SIGNED_DATA ||
        !info.next(0xA0, c, n) || !info.atEnd() || !der::onlyElement(0x30, c, n, c, n)) {
        return false;
    }
    der::Reader reader(c, n);
    if (!reader.next(0x02, c, n, &w, &wn)) {
        return false;
    }
    out.version = whole(w, wn);
    if (!reader.next(0x31, c, n) || !der::elements(c, n, out.digestAlgorithms) ||
        !reader.next(0x30, c, n)) {
        return false;
    }
    der::Reader encapsulated(c, n);
    if (!encapsulated.next(0x06, c, n)) {
        return false;
    }
    out.contentType = der::oidText(c, n);
    if (out.contentType.empty()) {
        return false;
    }
    if (encapsulated.peek(0xA0)) {
        encapsulated.next(0xA0, c, n);
        // Only the primitive tag 0x04 is accepted. A constructed OCTET STRING (0x24) fails here
        // and sends decode to its second attempt.
        if (!der::onlyElement(0x04, c, n, c, n)) {
            return false;
        }
        out.hasContent = true;
        out.content = whole(c, n);
    }
    if (!encapsulated.atEnd()) {
        return false;
    }
    if (reader.peek(0xA0)) {
        reader.next(0xA0, c, n);
        if (!der::elements(c, n, out.certificates)) {
            return false;
        }
    }
    if (reader.peek(0xA1)) {
        reader.next(0xA1, c, n);
        out.hasCrls = true;
        out.crls = whole(c, n);
    }
    if (!reader.next(0x31, c, n) || !reader.atEnd()) {
        return false;
    }
    der::Reader signers(c, n);
    while (!signers.atEnd()) {
        CmsSigner signer;
        if (!signers.next(0x30, c, n) || !parseSigner(c, n, signer)) {
            return false;
        }
        out.signers.push_back(std::move(signer));
    }
    // Set last, so a model whose parse broke off never counts as present.
    out.present = true;
    return true;
}

} // namespace ostrel
