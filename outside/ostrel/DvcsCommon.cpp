// What the DVCS request and response share (RFC 3029, implicit tags): general names, the
// request information, PKIStatusInfo and the certificate targets.
#include "outside/ostrel/CaService.h"
#include "outside/ostrel/Certificate.h"
#include "outside/ostrel/Issuing.h"
#include "outside/ostrel/NameText.h"
#include "outside/ostrel/Tsp.h"

#include <cstring>

namespace ostrel::dvcs {

namespace {

using der::Bytes;

// Translates between the DER of DVCS requests and responses and plain structures. readInformation
// walks the fields in order and leaves times, policies and names to readTime, readPolicy and
// readName; informationDer puts the fields together again with the help of generalNameDer.
// readStatus and statusContent go through TspResponse for the status, while targetCertificate and
// targetOf swap a certificate's outer tag. Readers return false and writers an empty vector for
// input they do not take, and an output may be partly filled after false.
bool isTextKind(int32_t kind) { return kind == 1 || kind == 2 || kind == 6; }

// The first GeneralName of a GeneralNames content.
bool readFirstName(const uint8_t* content, size_t length, OstGeneralName& out) {
    der::Reader names(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!names.nextAny(c, n, &w, &wn) || !readName(w, wn, out)) {
        return false;
    }
    while (!names.atEnd()) { // the further names only need to be well formed
        if (!names.nextAny(c, n)) {
            return false;
        }
    }
    return true;
}

Bytes enumerated(int64_t value) {
    Bytes out = der::integer(value);
    // ENUMERATED has the same content as INTEGER, so only the tag byte changes: 1 goes from 02 01
    // 01 to 0A 01 01.
    out[0] = 0x0A;
    return out;
}

void append(Bytes& to, const Bytes& element) { to.insert(to.end(), element.begin(), element.end()); }

} // namespace

bool readTime(const uint8_t* whole, size_t length, VdSystemTime& out) {
    const unsigned char* p = whole;
    ASN1_GENERALIZEDTIME* time = d2i_ASN1_GENERALIZEDTIME(nullptr, &p, static_cast<long>(length));
    bool ok = time && p == whole + length && timeOf(time, &out);
    ASN1_GENERALIZEDTIME_free(time);
    return ok;
}

bool readPolicy(const uint8_t* content, size_t length, char (&out)[OST_OID_TEXT_SIZE]) {
    der::Reader policy(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    // The implicit [1] tag replaces that of the policy's SEQUENCE, so the OID comes first in the
    // content; what follows it is not looked at.
    if (!policy.next(0x06, c, n)) {
        return false;
    }
    const std::string oid = der::oidText(c, n);
    return !oid.empty() && putText(std::string_view(oid), out, OST_OID_TEXT_SIZE) == OST_OK;
}

bool readName(const uint8_t* whole, size_t length, OstGeneralName& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    // Top bits 10 mark a context tag and the low five give the kind: 0x86 is kind 6, and 0xA4 is
    // kind 4 with the constructed bit 0x20.
    if (length == 0 || (whole[0] & 0xC0) != 0x80 || (whole[0] & 0x1F) > 8 ||
        !der::onlyElement(whole[0], whole, length, c, n)) {
        return false;
    }
    out = OstGeneralName{};
    out.kind = whole[0] & 0x1F;
    const bool constructed = (whole[0] & 0x20) != 0;
    if (isTextKind(out.kind)) {
        if (constructed || n > OST_NAME_MAX) {
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (c[i] >= 0x80) {
                return false;
            }
            out.value[i] = c[i];
        }
        return true;
    }
    if (out.kind == 4) {
        const unsigned char* p = c;
        // A Name is a CHOICE and so is tagged explicitly: the content of 0xA4 is the complete
        // Name, and a primitive 0x84 is refused.
        X509_NAME* name = constructed ? d2i_X509_NAME(nullptr, &p, static_cast<long>(n)) : nullptr;
        bool ok = name && p == c + n &&
                  putText(nameToText(name), out.value, OST_NAME_MAX + 1) == OST_OK;
        X509_NAME_free(name);
        return ok;
    }
    // The other kinds are reported by kind alone with an empty value, and generalNameDer does not
    // write them back.
    return true;
}

Bytes generalNameDer(const OstGeneralName& name) {
    size_t length = 0;
    // Looks at OST_NAME_MAX + 1 characters at most, so a value without a terminator among them is
    // refused instead of read further.
    while (length <= OST_NAME_MAX && name.value[length] != 0) {
        ++length;
    }
    if (length > OST_NAME_MAX) {
        return {};
    }
    if (name.kind == 4) {
        Bytes value = ostrel::nameDer(name.value);
        return value.empty() ? Bytes{} : der::tlv(0xA4, value);
    }
    if (!isTextKind(name.kind) || length == 0) {
        return {};
    }
    Bytes text(length);
    for (size_t i = 0; i < length; ++i) {
        if (name.value[i] >= 0x80) {
            return {};
        }
        text[i] = static_cast<uint8_t>(name.value[i]);
    }
    return der::tlv(static_cast<uint8_t>(0x80 | name.kind), text);
}

bool readInformation(const uint8_t* whole, size_t length, OstDvcsRequestInformation& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!der::onlyElement(0x30, whole, length, c, n)) {
        return false;
    }
    out = OstDvcsRequestInformation{};
    out.version = 1;
    // The cleared kind 0 is one readName can return, so absent names are marked explicitly.
    out.requester.kind = OST_GENERAL_NAME_NONE;
    out.dvcs.kind = OST_GENERAL_NAME_NONE;
    der::Reader reader(c, n);
    int64_t value = 0;
    // Version and nonce are both INTEGERs and are told apart by place: before the service it is
    // the version, after it the nonce. When absent, the version stays 1.
    if (reader.peek(0x02)) {
        if (!reader.next(0x02, c, n) || !der::smallInteger(c, n, value) || value > 1000) {
            return false;
        }
        out.version = static_cast<int32_t>(value);
    }
    if (!reader.next(0x0A, c, n) || !der::smallInteger(c, n, value) || value < OST_DVCS_CPD ||
        value > OST_DVCS_CCPD) {
        return false;
    }
    out.service = static_cast<int32_t>(value);
    if (reader.peek(0x02) && (!reader.next(0x02, c, n) || !readTspNonce(c, n, out.nonce))) {
        return false;
    }
    if (reader.peek(0x18)) {
        if (!reader.next(0x18, c, n, &w, &wn) || !readTime(w, wn, out.requestTime)) {
            return false;
        }
        out.requestTimeKind = OST_DVCS_TIME_GENERALIZED;
    } else if (reader.peek(0x30)) {
        if (!reader.next(0x30, c, n)) { // a time-stamp token: its time is not read here
            return false;
        }
        out.requestTimeKind = OST_DVCS_TIME_TOKEN;
    }
    if (reader.peek(0xA0) && (!reader.next(0xA0, c, n) || !readFirstName(c, n, out.requester))) {
        return false;
    }
    if (reader.peek(0xA1) && (!reader.next(0xA1, c, n) || !readPolicy(c, n, out.requestPolicy))) {
        return false;
    }
    if (reader.peek(0xA2) && (!reader.next(0xA2, c, n) || !readFirstName(c, n, out.dvcs))) {
        return false;
    }
    for (uint8_t tag : {uint8_t{0xA3}, uint8_t{0xA4}}) { // data locations, extensions
        if (reader.peek(tag) && !reader.next(tag, c, n)) {
            return false;
        }
    }
    // A field that is unknown or out of order is passed over by the peeks above and shows up here
    // as bytes left over.
    return reader.atEnd();
}

Bytes informationDer(const OstDvcsRequestInformation& information) {
    const OstDvcsRequestInformation& f = information;
    // A token time can be read but not written, as readInformation keeps only its kind and not the
    // token.
    if (f.version < 1 || f.service < OST_DVCS_CPD || f.service > OST_DVCS_CCPD ||
        f.nonce.length < 0 || f.nonce.length > OST_TSP_NONCE_MAX ||
        (f.requestTimeKind != OST_DVCS_TIME_NONE && f.requestTimeKind != OST_DVCS_TIME_GENERALIZED)) {
        return {};
    }
    Bytes content;
    // DER leaves out a field that equals its default, here version 1.
    if (f.version != 1) {
        append(content, der::integer(f.version));
    }
    append(content, enumerated(f.service));
    if (f.nonce.length > 0) {
        append(content, nonceDer(f.nonce));
    }
    if (f.requestTimeKind == OST_DVCS_TIME_GENERALIZED) {
        if (!der::validTime(f.requestTime)) {
            return {};
        }
        append(content, der::generalizedTime(f.requestTime));
    }
    for (const auto& [tag, name] : {std::pair<uint8_t, const OstGeneralName*>{0xA0, &f.requester},
                                    std::pair<uint8_t, const OstGeneralName*>{0xA2, &f.dvcs}}) {
        // The policy [1] belongs between the two names, so it is written on the second pass, ahead
        // of the check that skips an absent dvcs.
        if (tag == 0xA2 && f.requestPolicy[0] != 0) {
            Bytes oid = der::oid(f.requestPolicy);
            if (oid.empty()) {
                return {};
            }
            append(content, der::tlv(0xA1, oid));
        }
        if (name->kind == OST_GENERAL_NAME_NONE) {
            continue;
        }
        Bytes element = generalNameDer(*name);
        if (element.empty()) {
            return {};
        }
        append(content, der::tlv(tag, element));
    }
    return der::tlv(0x30, content);
}

bool readStatus(const uint8_t* content, size_t length, OstDvcsStatus& out) {
    // The same PKIStatusInfo a time-stamp response starts with: read it as one.
    Bytes response = der::tlv(0x30, der::tlv(0x30, Bytes(content, content + length)));
    // The blob only points into response, which owns the bytes and must outlive the decoding, so
    // there is no freeBlob here.
    Blob blob{static_cast<int32_t>(response.size()), response.data()};
    TspResponse reader;
    OstTspResponseFields fields{};
    if (reader.decode(&blob) != OST_OK || reader.fields(fields) != OST_OK) {
        return false;
    }
    out.status = fields.status;
    out.failInfo = fields.failInfo;
    return true;
}

Bytes statusContent(const OstDvcsStatus& status) {
    TspResponse writer;
    Blob blob{};
    if (status.status < 0 || status.status > 5 || status.failInfo < 0 ||
        writer.build(status.status, status.failInfo, nullptr) != OST_OK ||
        writer.encode(&blob) != OST_OK) {
        return {};
    }
    Bytes whole(blob.Data, blob.Data + blob.Length);
    freeBlob(&blob);
    // SEQUENCE { SEQUENCE { status info } }: the inner content.
    const uint8_t* c = nullptr;
    size_t n = 0;
    // The second call both reads and overwrites c and n, which works because onlyElement takes its
    // input by value.
    if (!der::onlyElement(0x30, whole.data(), whole.size(), c, n) ||
        !der::onlyElement(0x30, c, n, c, n)) {
        return {};
    }
    return Bytes(c, c + n);
}

bool targetCertificate(const uint8_t* whole, size_t length, Bytes& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, whole, length, c, n)) {
        return false;
    }
    der::Reader chain(c, n);
    if (!chain.next(0xA0, c, n)) {
        return false;
    }
    // The implicit [0] took the place of the certificate's SEQUENCE tag; putting 0x30 back
    // restores the certificate with its content unchanged.
    out = der::tlv(0x30, Bytes(c, c + n));
    return true;
}

Bytes targetOf(const uint8_t* der, size_t length) {
    const unsigned char* p = der;
    // Parsed only to make sure the input is one whole certificate; the result is cut from the
    // input bytes and not encoded anew, so the signature still matches them.
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(length));
    bool ok = certificate && p == der + length;
    X509_free(certificate);
    const uint8_t* c = nullptr;
    size_t n = 0;
    // The parameter der does not hide the namespace, since a name before :: is looked up among
    // namespaces and types only.
    if (!ok || !der::onlyElement(0x30, der, length, c, n)) {
        return {};
    }
    return der::tlv(0x30, der::tlv(0xA0, Bytes(c, c + n)));
}

} // namespace ostrel::dvcs
