// The DVCS response (class 4911, interface 4151): DVCSResponse ::= CHOICE { dvCertInfo
// DVCSCertInfo, dvErrorNote [0] DVCSErrorNotice }. A certificate information is kept as
// its whole elements, so the request information it repeats stays byte for byte the
// request's, and what the record does not show (the request's signature, extensions)
// survives a decode and encode.
#include "outside/ostrel/CaService.h"
#include "outside/ostrel/Tsp.h"

#include <cstring>
#include <functional>
#include <memory>

namespace ostrel {

namespace {

using der::Bytes;

// Three fields describe the response and change together: der_ is the whole encoding, notice_
// tells which form it has, and parts_ holds the elements of a certificate information, empty for
// an error notice. decode and setErrorNotice fill them directly. setCertInfo, setPolicy and
// addCertificate prepare a separate set of parts and give it to assemble, which encodes it and
// runs it through decode. The last two need a certificate information already in place, from
// setCertInfo or decode. The readers parse the stored bytes again on each call.
DvcsResponse* responseOf(OstObject* self) { return as<DvcsResponse>(self); }

// Called without guarded, which fits only while isErrorNotice does no more than read two fields.
int32_t opIsErrorNotice(OstObject* self, int32_t* out) {
    DvcsResponse* response = responseOf(self);
    return response && out ? response->isErrorNotice(*out) : OST_E_ARGUMENT;
}

// The transaction may be null when the caller wants the status alone.
int32_t opErrorNotice(OstObject* self, OstDvcsStatus* status, OstGeneralName* transaction) {
    DvcsResponse* response = responseOf(self);
    return response && status ? guarded([&] { return response->errorNotice(status, transaction); })
                              : OST_E_ARGUMENT;
}

int32_t opSetErrorNotice(OstObject* self, const OstDvcsStatus* status,
                         const OstGeneralName* transaction) {
    DvcsResponse* response = responseOf(self);
    return response && status
               ? guarded([&] { return response->setErrorNotice(*status, transaction); })
               : OST_E_ARGUMENT;
}

int32_t opCertInfo(OstObject* self, OstDvcsCertInfo* out) {
    DvcsResponse* response = responseOf(self);
    return response && out ? guarded([&] { return response->certInfo(*out); }) : OST_E_ARGUMENT;
}

// Only status may be null; the certificate information then has no status element.
int32_t opSetCertInfo(OstObject* self, OstObject* request, const OstMessageImprint* imprint,
                      const uint8_t serial[OST_SERIAL_SIZE], const VdSystemTime* responseTime,
                      const OstDvcsStatus* status) {
    DvcsResponse* response = responseOf(self);
    DvcsRequest* asked = as<DvcsRequest>(request);
    if (!response || !asked || !imprint || !serial || !responseTime) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] {
        return response->setCertInfo(*asked, *imprint, serial, *responseTime, status);
    });
}

int32_t opSetPolicy(OstObject* self, const char* oid) {
    DvcsResponse* response = responseOf(self);
    return response ? guarded([&] { return response->setPolicy(oid); }) : OST_E_ARGUMENT;
}

// The blob is checked here because addCertificate uses its pointer and casts its length without
// looking.
int32_t opAddCertificate(OstObject* self, const Blob* certificate) {
    DvcsResponse* response = responseOf(self);
    if (!response || !certificate || certificate->Length <= 0 || !certificate->Data) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return response->addCertificate(certificate); });
}

// A negative index is stopped here; further down it would match no target and come back as
// OST_ABSENT.
int32_t opCertificate(OstObject* self, int32_t index, Blob* out) {
    DvcsResponse* response = responseOf(self);
    return response && out && index >= 0
               ? guarded([&] { return response->certificate(index, out); })
               : OST_E_ARGUMENT;
}

const OstDvcsResponseOps kResponseOps = {
    OST_OBJECT_BASE_OPS, opIsErrorNotice,  opErrorNotice, opSetErrorNotice, opCertInfo,
    opSetCertInfo,       opSetPolicy,      opAddCertificate, opCertificate};

// The certificates of the targets in a certs [3] element, one after another.
bool forEachTarget(const Bytes& certs, const std::function<bool(Bytes&&)>& visit) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    // No certs element at all is a success without visits, while an element that is present but
    // has no content is refused below.
    if (certs.empty()) {
        return true;
    }
    if (!der::onlyElement(0xA3, certs.data(), certs.size(), c, n) || n == 0) {
        return false;
    }
    der::Reader targets(c, n);
    while (!targets.atEnd()) {
        Bytes certificate;
        // A visitor that returns false ends the walk and makes it fail. Both visitors in use
        // return true, so for them false means a malformed target.
        if (!targets.next(0x30, c, n, &w, &wn) || !dvcs::targetCertificate(w, wn, certificate) ||
            !visit(std::move(certificate))) {
            return false;
        }
    }
    return true;
}

// The fields of certificate-information parts; false when one is malformed.
bool fieldsOf(const Bytes& request, const Bytes& imprint, const Bytes& serial, const Bytes& time,
              const Bytes& status, const Bytes& policy, const Bytes& certs, OstDvcsCertInfo& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    out = OstDvcsCertInfo{};
    if (!dvcs::readInformation(request.data(), request.size(), out.request) ||
        !der::onlyElement(0x30, imprint.data(), imprint.size(), c, n)) {
        return false;
    }
    OstTspNonce magnitude{};
    if (!readImprint(c, n, out.imprint) ||
        !der::onlyElement(0x02, serial.data(), serial.size(), c, n) ||
        !readTspNonce(c, n, magnitude) || magnitude.length > OST_SERIAL_SIZE) {
        return false;
    }
    // Right-aligns the number in the array cleared above: a magnitude of 3 bytes in a 20-byte
    // serial starts at offset 17. The length test before it keeps the start from falling in front
    // of the array.
    std::memcpy(out.serial + OST_SERIAL_SIZE - magnitude.length, magnitude.value,
                static_cast<size_t>(magnitude.length));
    // Reads the first byte unchecked, so time must not be empty; parseCertInfo ensures this by
    // demanding either a 0x18 or a 0x30 element.
    if (time[0] == 0x18) {
        if (!dvcs::readTime(time.data(), time.size(), out.responseTime)) {
            return false;
        }
        out.responseTimeKind = OST_DVCS_TIME_GENERALIZED;
    } else {
        // A time token is only reported by its kind; responseTime stays in its reset state.
        out.responseTimeKind = OST_DVCS_TIME_TOKEN;
    }
    // The [0] tag stands in place of the SEQUENCE tag, so the content goes straight to readStatus,
    // as the inside of the notice's SEQUENCE does in decode.
    if (!status.empty() && (!der::onlyElement(0xA0, status.data(), status.size(), c, n) ||
                            !dvcs::readStatus(c, n, out.status))) {
        return false;
    }
    if (!policy.empty() && (!der::onlyElement(0xA1, policy.data(), policy.size(), c, n) ||
                            !dvcs::readPolicy(c, n, out.policy))) {
        return false;
    }
    // The walk counts the certificates and at the same time proves that each target can be read.
    return forEachTarget(certs, [&](Bytes&&) {
        ++out.certificateCount;
        return true;
    });
}

} // namespace

DvcsResponse::DvcsResponse() : Object(&kResponseOps.base, OST_IID_DVCS_RESPONSE) {}

int32_t DvcsResponse::encode(Blob* out) { return der_.empty() ? OST_E_EMPTY : blobOf(der_, out); }

bool DvcsResponse::parseCertInfo(const uint8_t* content, size_t length, CertInfoParts& out) {
    der::Reader reader(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    // Stores one whole element, tag and length included, if it is next. A missing optional element
    // leaves its part empty and the reader in place, but one that is present and malformed fails
    // even when optional.
    auto take = [&](uint8_t tag, Bytes& part, bool optional) {
        if (!reader.peek(tag)) {
            return optional;
        }
        if (!reader.next(tag, c, n, &w, &wn)) {
            return false;
        }
        part.assign(w, w + wn);
        return true;
    };
    out = CertInfoParts{};
    if (!take(0x02, out.version, true) || !take(0x30, out.request, false) ||
        !take(0x30, out.imprint, false) || !take(0x02, out.serial, false)) {
        return false;
    }
    // The time has two possible tags. The first attempt is marked optional so that its absence
    // leads on to the second, which is required.
    if (!take(0x18, out.time, true) || (out.time.empty() && !take(0x30, out.time, false))) {
        return false;
    }
    // The order is fixed: an element out of its place is not taken by a later step, so the reader
    // is not at its end and the parse fails.
    if (!take(0xA0, out.status, true) || !take(0xA1, out.policy, true) ||
        !take(0xA2, out.signature, true) || !take(0xA3, out.certs, true) ||
        !take(0x30, out.extensions, true) || !reader.atEnd()) {
        return false;
    }
    // Tries to read the fields once before the parts are accepted; the record itself is dropped.
    // Version, signature and extensions are not part of this check.
    auto fields = std::make_unique<OstDvcsCertInfo>();
    return fieldsOf(out.request, out.imprint, out.serial, out.time, out.status, out.policy,
                    out.certs, *fields);
}

int32_t DvcsResponse::decode(const Blob* der) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!der || !der->Data || der->Length <= 0) {
        return OST_E_DECODE;
    }
    const size_t length = static_cast<size_t>(der->Length);
    // The first byte decides between the two forms: 0xA0 is an error notice, and the rest must be
    // a SEQUENCE.
    if (der->Data[0] == 0xA0) {
        if (!der::onlyElement(0xA0, der->Data, length, c, n)) {
            return OST_E_DECODE;
        }
        der::Reader reader(c, n);
        OstDvcsStatus status{};
        auto name = std::make_unique<OstGeneralName>();
        if (!reader.next(0x30, c, n) || !dvcs::readStatus(c, n, status) ||
            (!reader.atEnd() && (!reader.nextAny(c, n, &w, &wn) || !dvcs::readName(w, wn, *name))) ||
            !reader.atEnd()) {
            return OST_E_DECODE;
        }
        // Reached only after the whole notice has been read. Clearing parts_ keeps an earlier
        // certificate information from outliving the change of form.
        der_.assign(der->Data, der->Data + length);
        notice_ = true;
        parts_ = CertInfoParts{};
        return OST_OK;
    }
    // Parsed into a local, so a failure leaves der_, notice_ and parts_ untouched; assemble
    // depends on this.
    CertInfoParts parts;
    if (!der::onlyElement(0x30, der->Data, length, c, n) || !parseCertInfo(c, n, parts)) {
        return OST_E_DECODE;
    }
    der_.assign(der->Data, der->Data + length);
    notice_ = false;
    parts_ = std::move(parts);
    return OST_OK;
}

int32_t DvcsResponse::isErrorNotice(int32_t& out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    out = notice_ ? 1 : 0;
    return OST_OK;
}

// The name is reset before any check, so a notice without one returns OST_OK with kind
// OST_GENERAL_NAME_NONE. A certificate information gives OST_E_UNSUPPORTED.
int32_t DvcsResponse::errorNotice(OstDvcsStatus* status, OstGeneralName* transaction) const {
    if (transaction) {
        transaction->kind = OST_GENERAL_NAME_NONE;
        transaction->value[0] = 0;
    }
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    if (!notice_) {
        return OST_E_UNSUPPORTED;
    }
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!der::onlyElement(0xA0, der_.data(), der_.size(), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader reader(c, n);
    if (!reader.next(0x30, c, n) || !dvcs::readStatus(c, n, *status)) {
        return OST_E_DECODE;
    }
    if (transaction && !reader.atEnd() &&
        (!reader.nextAny(c, n, &w, &wn) || !dvcs::readName(w, wn, *transaction))) {
        return OST_E_DECODE;
    }
    return OST_OK;
}

// Builds the complete content before changing a member, so a bad status or name leaves the current
// response in place. Success replaces a certificate information held until then.
int32_t DvcsResponse::setErrorNotice(const OstDvcsStatus& status, const OstGeneralName* transaction) {
    Bytes info = dvcs::statusContent(status);
    if (info.empty()) {
        return OST_E_ARGUMENT;
    }
    Bytes content = der::tlv(0x30, info);
    if (transaction && transaction->kind != OST_GENERAL_NAME_NONE) {
        Bytes name = dvcs::generalNameDer(*transaction);
        if (name.empty()) {
            return OST_E_ARGUMENT;
        }
        content.insert(content.end(), name.begin(), name.end());
    }
    der_ = der::tlv(0xA0, content);
    notice_ = true;
    parts_ = CertInfoParts{};
    return OST_OK;
}

int32_t DvcsResponse::certInfo(OstDvcsCertInfo& out) const {
    if (int32_t r = certInfoReady(); r != OST_OK) {
        return r;
    }
    const CertInfoParts& p = parts_;
    return fieldsOf(p.request, p.imprint, p.serial, p.time, p.status, p.policy, p.certs, out)
               ? OST_OK
               : OST_E_DECODE;
}

int32_t DvcsResponse::setCertInfo(const DvcsRequest& request, const OstMessageImprint& imprint,
                                  const uint8_t serial[OST_SERIAL_SIZE], const VdSystemTime& time,
                                  const OstDvcsStatus* status) {
    // Needs only the information element of the request, not its data. The terminator is looked
    // for before der::oid reads the text.
    if (request.informationElement().empty() || imprint.length <= 0 ||
        imprint.length > OST_IMPRINT_MAX || !std::memchr(imprint.algorithm, 0, OST_OID_TEXT_SIZE) ||
        der::oid(imprint.algorithm).empty() || !der::validTime(time)) {
        return OST_E_ARGUMENT;
    }
    // Starts from empty parts, so a policy, certificates, signature or extensions from before are
    // dropped. Call setPolicy and addCertificate after this.
    CertInfoParts parts;
    parts.request = request.informationElement();
    parts.imprint = imprintDer(imprint);
    parts.serial = der::unsignedInteger(serial, OST_SERIAL_SIZE);
    parts.time = der::generalizedTime(time);
    if (status) {
        Bytes info = dvcs::statusContent(*status);
        if (info.empty()) {
            return OST_E_ARGUMENT;
        }
        parts.status = der::tlv(0xA0, info);
    }
    return assemble(parts);
}

int32_t DvcsResponse::setPolicy(const char* oid) {
    if (int32_t r = certInfoReady(); r != OST_OK) {
        return r;
    }
    // Works on a copy because assemble may still refuse the result, and parts_ must then keep
    // matching der_.
    CertInfoParts parts = parts_;
    parts.policy.clear();
    // A null or empty OID leaves the policy cleared, which removes it from the response; a
    // malformed one returns before anything changes.
    if (oid && *oid) {
        Bytes value = der::oid(oid);
        if (value.empty()) {
            return OST_E_ARGUMENT;
        }
        parts.policy = der::tlv(0xA1, value);
    }
    return assemble(parts);
}

int32_t DvcsResponse::addCertificate(const Blob* certificate) {
    if (int32_t r = certInfoReady(); r != OST_OK) {
        return r;
    }
    Bytes target = dvcs::targetOf(certificate->Data, static_cast<size_t>(certificate->Length));
    if (target.empty()) {
        return OST_E_ARGUMENT;
    }
    CertInfoParts parts = parts_;
    Bytes targets;
    const uint8_t* c = nullptr;
    size_t n = 0;
    // Takes the targets out of the old [3] element so that the new one joins them under a single
    // tag: 300 bytes of targets and a new one of 200 become one element with 500 bytes of content.
    // Certificates keep the order in which they were added.
    if (!parts.certs.empty() && der::onlyElement(0xA3, parts.certs.data(), parts.certs.size(), c, n)) {
        targets.assign(c, c + n);
    }
    targets.insert(targets.end(), target.begin(), target.end());
    parts.certs = der::tlv(0xA3, targets);
    return assemble(parts);
}

int32_t DvcsResponse::certificate(int32_t index, Blob* out) const {
    if (int32_t r = certInfoReady(); r != OST_OK) {
        return r;
    }
    int32_t at = 0;
    Bytes found;
    if (!forEachTarget(parts_.certs, [&](Bytes&& certificate) {
            // Counts from zero and walks on after the match. With two targets, index 1 finds the
            // second, while index 2 leaves found empty and gives OST_ABSENT.
            if (at++ == index) {
                found = std::move(certificate);
            }
            return true;
        })) {
        return OST_E_DECODE;
    }
    return found.empty() ? OST_ABSENT : blobOf(found, out);
}

int32_t DvcsResponse::assemble(const CertInfoParts& parts) {
    Bytes content;
    // Must list the parts in the order parseCertInfo takes them. Empty parts add no bytes, which
    // is how absent optional elements stay out.
    for (const Bytes* part : {&parts.version, &parts.request, &parts.imprint, &parts.serial,
                              &parts.time, &parts.status, &parts.policy, &parts.signature,
                              &parts.certs, &parts.extensions}) {
        content.insert(content.end(), part->begin(), part->end());
    }
    Bytes whole = der::tlv(0x30, content);
    // The blob only borrows the bytes of whole, which is enough because decode copies them.
    Blob blob{static_cast<int32_t>(whole.size()), whole.data()};
    // Passing the new bytes through decode checks them and sets der_, notice_ and parts_ together.
    // A refusal becomes OST_E_ARGUMENT, and the former response remains.
    return decode(&blob) == OST_OK ? OST_OK : OST_E_ARGUMENT;
}

} // namespace ostrel
