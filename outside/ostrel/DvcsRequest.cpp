// The DVCS request (class 4910, interface 4150): DVCSRequest { requestInformation, data,
// transactionIdentifier GeneralName OPTIONAL }. The parts are kept as whole elements, so
// whatever the records do not show (data locations, extensions, further names) is encoded
// again exactly as it was read.
#include "outside/ostrel/CaService.h"
#include "outside/ostrel/Tsp.h"

#include <cstring>
#include <memory>

namespace ostrel {

namespace {

using der::Bytes;

// The op functions form a C-style table: each recovers the DvcsRequest from the handle, refuses
// missing arguments and runs one method inside guarded. The object holds information_, data_ and
// transaction_ as encoded elements, and der_ as the whole request. A setter replaces one element
// and calls rebuild, so setters may come in any order; decode replaces all four fields at once.
// Getters parse the stored element again on each call, and encode has nothing to give until
// information and data are both present.
DvcsRequest* requestOf(OstObject* self) { return as<DvcsRequest>(self); }

int32_t opInformation(OstObject* self, OstDvcsRequestInformation* out) {
    DvcsRequest* request = requestOf(self);
    return request && out ? guarded([&] { return request->information(*out); }) : OST_E_ARGUMENT;
}

int32_t opSetInformation(OstObject* self, const OstDvcsRequestInformation* information) {
    DvcsRequest* request = requestOf(self);
    return request && information ? guarded([&] { return request->setInformation(*information); })
                                  : OST_E_ARGUMENT;
}

int32_t opData(OstObject* self, OstDvcsData* out) {
    DvcsRequest* request = requestOf(self);
    return request && out ? guarded([&] { return request->data(*out); }) : OST_E_ARGUMENT;
}

int32_t opSetData(OstObject* self, const OstDvcsData* data) {
    DvcsRequest* request = requestOf(self);
    return request && data ? guarded([&] { return request->setData(*data); }) : OST_E_ARGUMENT;
}

int32_t opTransaction(OstObject* self, OstGeneralName* out) {
    DvcsRequest* request = requestOf(self);
    return request && out ? guarded([&] { return request->transaction(*out); }) : OST_E_ARGUMENT;
}

// A null name is passed on rather than refused, because setTransaction takes it as the wish to
// remove the name.
int32_t opSetTransaction(OstObject* self, const OstGeneralName* name) {
    DvcsRequest* request = requestOf(self);
    return request ? guarded([&] { return request->setTransaction(name); }) : OST_E_ARGUMENT;
}

// Filled by position, so the entries must stay in the member order of OstDvcsRequestOps.
const OstDvcsRequestOps kRequestOps = {OST_OBJECT_BASE_OPS, opInformation, opSetInformation,
                                       opData,              opSetData,     opTransaction,
                                       opSetTransaction};

// What a Data element holds; the message or first certificate into bytes.
bool readData(const uint8_t* whole, size_t length, OstDvcsData& out, Bytes& bytes) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    out = OstDvcsData{};
    // The tag picks the form: 0x04 is a message, anything else must be a SEQUENCE. The length test
    // comes first because whole[0] may not exist.
    if (length > 0 && whole[0] == 0x04) {
        if (!der::onlyElement(0x04, whole, length, c, n)) {
            return false;
        }
        out.kind = OST_DVCS_DATA_MESSAGE;
        bytes.assign(c, c + n);
        return true;
    }
    if (!der::onlyElement(0x30, whole, length, c, n)) {
        return false;
    }
    // A DigestInfo starts with its AlgorithmIdentifier, whose first element is an OID; a
    // TargetEtcChain starts with a tagged target.
    der::Reader first(c, n);
    const uint8_t* inner = nullptr;
    size_t innerLength = 0;
    // Content that begins 30 0B 06 is taken as an imprint; if the inner element starts with any
    // other tag, the whole content is read as a list of targets.
    if (first.next(0x30, inner, innerLength) && innerLength > 0 && inner[0] == 0x06) {
        out.kind = OST_DVCS_DATA_IMPRINT;
        return readImprint(c, n, out.imprint) && out.imprint.length > 0;
    }
    out.kind = OST_DVCS_DATA_CERTIFICATES;
    // A second reader starts over at the first target, since the probe above has already moved
    // past it.
    der::Reader targets(c, n);
    while (!targets.atEnd()) {
        Bytes certificate;
        if (!targets.next(0x30, inner, innerLength, &w, &wn) ||
            !dvcs::targetCertificate(w, wn, certificate)) {
            return false;
        }
        // Later targets are still checked and counted, but their certificates are dropped: three
        // targets give targetCount 3 and the bytes of the first. An empty SEQUENCE ends with count
        // 0 and is refused.
        if (out.targetCount++ == 0) {
            bytes = std::move(certificate);
        }
    }
    return out.targetCount > 0;
}

} // namespace

DvcsRequest::DvcsRequest() : Object(&kRequestOps.base, OST_IID_DVCS_REQUEST) {}

int32_t DvcsRequest::encode(Blob* out) { return der_.empty() ? OST_E_EMPTY : blobOf(der_, out); }

// Parses into locals and assigns the members only at the end, so a failed decode leaves the
// earlier request as it was.
int32_t DvcsRequest::decode(const Blob* der) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!der || !der->Data || der->Length <= 0 ||
        !der::onlyElement(0x30, der->Data, static_cast<size_t>(der->Length), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader reader(c, n);
    // The record only proves that the element can be read; it is thrown away, and information()
    // parses the stored bytes again.
    auto information = std::make_unique<OstDvcsRequestInformation>();
    if (!reader.next(0x30, c, n, &w, &wn) || !dvcs::readInformation(w, wn, *information)) {
        return OST_E_DECODE;
    }
    // Copied now because the next read overwrites w and wn.
    Bytes informationElement(w, w + wn);
    OstDvcsData data{};
    Bytes bytes;
    if (!reader.nextAny(c, n, &w, &wn) || !readData(w, wn, data, bytes)) {
        return OST_E_DECODE;
    }
    Bytes dataElement(w, w + wn);
    Bytes transaction;
    // Whatever follows the data must be exactly one readable name; a second element makes the
    // decode fail.
    if (!reader.atEnd()) {
        auto name = std::make_unique<OstGeneralName>();
        if (!reader.nextAny(c, n, &w, &wn) || !dvcs::readName(w, wn, *name) || !reader.atEnd()) {
            return OST_E_DECODE;
        }
        transaction.assign(w, w + wn);
    }
    der_.assign(der->Data, der->Data + der->Length);
    information_ = std::move(informationElement);
    data_ = std::move(dataElement);
    transaction_ = std::move(transaction);
    return OST_OK;
}

int32_t DvcsRequest::information(OstDvcsRequestInformation& out) const {
    if (information_.empty()) {
        return OST_E_EMPTY;
    }
    return dvcs::readInformation(information_.data(), information_.size(), out) ? OST_OK
                                                                               : OST_E_DECODE;
}

// The new element is built from the record alone, so parts of a decoded element that the record
// does not show are not carried over.
int32_t DvcsRequest::setInformation(const OstDvcsRequestInformation& information) {
    Bytes element = dvcs::informationDer(information);
    if (element.empty()) {
        return OST_E_ARGUMENT;
    }
    information_ = std::move(element);
    return rebuild();
}

int32_t DvcsRequest::data(OstDvcsData& out) const {
    if (data_.empty()) {
        return OST_E_EMPTY;
    }
    Bytes bytes;
    if (!readData(data_.data(), data_.size(), out, bytes)) {
        return OST_E_DECODE;
    }
    // An imprint lies wholly in the record, so there are no bytes to hand out.
    if (out.kind == OST_DVCS_DATA_IMPRINT) {
        return OST_OK;
    }
    return blobOf(bytes, &out.bytes);
}

int32_t DvcsRequest::setData(const OstDvcsData& data) {
    const Blob& b = data.bytes;
    // The blob is not looked at for an imprint. A zero length passes here, but the certificate
    // branch below refuses it.
    if (data.kind != OST_DVCS_DATA_IMPRINT && (b.Length < 0 || (b.Length > 0 && !b.Data))) {
        return OST_E_ARGUMENT;
    }
    Bytes element;
    if (data.kind == OST_DVCS_DATA_MESSAGE) {
        element = der::octets(b.Data, static_cast<size_t>(b.Length));
    } else if (data.kind == OST_DVCS_DATA_IMPRINT) {
        const OstMessageImprint& imprint = data.imprint;
        // The terminator must be found within the fixed array before der::oid reads the text, so
        // the order of these tests matters.
        if (imprint.length > 0 && imprint.length <= OST_IMPRINT_MAX &&
            std::memchr(imprint.algorithm, 0, OST_OID_TEXT_SIZE) && !der::oid(imprint.algorithm).empty()) {
            element = imprintDer(imprint);
        }
    } else if (data.kind == OST_DVCS_DATA_CERTIFICATES && b.Length > 0) {
        Bytes target = dvcs::targetOf(b.Data, static_cast<size_t>(b.Length));
        element = target.empty() ? Bytes{} : der::tlv(0x30, target);
    }
    // An unknown kind and a failure in any branch both arrive here as an empty element, and data_
    // keeps its old value.
    if (element.empty()) {
        return OST_E_ARGUMENT;
    }
    data_ = std::move(element);
    return rebuild();
}

// Reports OST_E_EMPTY while information or data is missing, even if a name was already set;
// OST_ABSENT means a complete request without a name.
int32_t DvcsRequest::transaction(OstGeneralName& out) const {
    out.kind = OST_GENERAL_NAME_NONE;
    out.value[0] = 0;
    if (information_.empty() || data_.empty()) {
        return OST_E_EMPTY;
    }
    if (transaction_.empty()) {
        return OST_ABSENT;
    }
    return dvcs::readName(transaction_.data(), transaction_.size(), out) ? OST_OK : OST_E_DECODE;
}

int32_t DvcsRequest::setTransaction(const OstGeneralName* name) {
    Bytes element;
    if (name && name->kind != OST_GENERAL_NAME_NONE) {
        element = dvcs::generalNameDer(*name);
        if (element.empty()) {
            return OST_E_ARGUMENT;
        }
    }
    transaction_ = std::move(element);
    return rebuild();
}

// Clears der_ first, so encode cannot return bytes from before the change. An incomplete request
// is no error here. The parts are joined in the order decode reads them: 20 bytes of information
// and 5 of data become 30 19 and 25 bytes of content.
int32_t DvcsRequest::rebuild() {
    der_.clear();
    if (information_.empty() || data_.empty()) {
        return OST_OK;
    }
    Bytes content = information_;
    content.insert(content.end(), data_.begin(), data_.end());
    content.insert(content.end(), transaction_.begin(), transaction_.end());
    der_ = der::tlv(0x30, content);
    return OST_OK;
}

} // namespace ostrel
