// The CA-service message (class 4874, interface 4107): a ContentInfo of the message type
// carrying the body as [0] OCTET STRING, or of signed or enveloped data. The inner
// SignedData or EnvelopedData is decoded whole by its own class, so a message whose inner
// structure is damaged never decodes; the body's layout is the engine's business.
#include "outside/ostrel/CaService.h"
#include "outside/ostrel/Factory.h"

#include <cstring>

namespace ostrel {

namespace {

using der::Bytes;

// Reads and builds a ContentInfo whose type decides between a plain body and an inner signed or
// enveloped structure. The op functions check arguments and pass the call to CaMessage, which
// keeps the whole DER in der_ beside the mode and body taken from it. An empty der_ means that
// nothing has been decoded or set, and the accessors test it first. Inner objects are not kept:
// decode builds one as a check and drops it, and inner builds a new one for each call.
constexpr char kEnvelopedData[] = "1.2.840.113549.1.7.3";
constexpr int32_t kEnvelopedDataIid = 4117;

CaMessage* messageOf(OstObject* self) { return as<CaMessage>(self); }

int32_t opMode(OstObject* self, int32_t* mode) {
    CaMessage* message = messageOf(self);
    return message && mode ? message->mode(*mode) : OST_E_ARGUMENT;
}

int32_t opBody(OstObject* self, Blob* out) {
    CaMessage* message = messageOf(self);
    return message && out ? guarded([&] { return message->body(out); }) : OST_E_ARGUMENT;
}

int32_t opSetBody(OstObject* self, const Blob* body) {
    CaMessage* message = messageOf(self);
    // An empty body may come with null Data. A negative length has to be refused here because
    // setBody casts it to size_t.
    if (!message || !body || body->Length < 0 || (body->Length > 0 && !body->Data)) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return message->setBody(body); });
}

int32_t opInner(OstObject* self, OstObject** out) {
    CaMessage* message = messageOf(self);
    if (!message || !out) {
        return OST_E_ARGUMENT;
    }
    *out = nullptr;
    return guarded([&] { return message->inner(out); });
}

const OstCaMessageOps kMessageOps = {OST_OBJECT_BASE_OPS, opMode, opBody, opSetBody, opInner};

// A new object of the inner structure decoded from the whole ContentInfo.
int32_t innerObject(int32_t mode, const Bytes& der, Object*& out) {
    // Any mode other than signed is taken as enveloped, so callers must rule out the plain mode
    // first.
    out = mode == OST_CA_MESSAGE_SIGNED ? createObject(OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA)
                                        : createObject(OST_CLASS_ENVELOPED_DATA, kEnvelopedDataIid);
    // The factory gives null when it has no such class, which is kept apart from a decoding
    // failure.
    if (!out) {
        return OST_E_NOT_BUILT;
    }
    // Blob holds a non-const pointer, hence the cast; decode takes the blob as const.
    Blob blob{static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data())};
    int32_t r = out->decode(&blob);
    if (r != OST_OK) {
        // The half-made object is released here and out is cleared, so callers have nothing to
        // free after an error.
        out->release();
        out = nullptr;
        return OST_E_DECODE;
    }
    return OST_OK;
}

} // namespace

CaMessage::CaMessage() : Object(&kMessageOps.base, OST_IID_CA_MESSAGE) {}

int32_t CaMessage::encode(Blob* out) { return der_.empty() ? OST_E_EMPTY : blobOf(der_, out); }

int32_t CaMessage::decode(const Blob* der) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    // The input must be exactly one SEQUENCE; c and n then describe its content.
    if (!der || !der->Data || der->Length <= 0 ||
        !der::onlyElement(0x30, der->Data, static_cast<size_t>(der->Length), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader info(c, n);
    const uint8_t* oid = nullptr;
    size_t oidLength = 0;
    // Exactly an OID and a [0] element are accepted, and c and n are reused for the content of the
    // [0].
    if (!info.next(0x06, oid, oidLength) || !info.next(0xA0, c, n) || !info.atEnd()) {
        return OST_E_DECODE;
    }
    const std::string type = der::oidText(oid, oidLength);
    // The members are assigned only after the checks for the type have passed, so a refused
    // message leaves the earlier one in place.
    Bytes whole(der->Data, der->Data + der->Length);
    if (type == OST_OID_CA_MESSAGE) {
        const uint8_t* body = nullptr;
        size_t length = 0;
        if (!der::onlyElement(0x04, c, n, body, length)) {
            return OST_E_DECODE;
        }
        body_.assign(body, body + length);
        mode_ = OST_CA_MESSAGE_PLAIN;
        der_ = std::move(whole);
        return OST_OK;
    }
    // Any other content type gives -1 and is refused below.
    int32_t mode = type == OST_OID_SIGNED_DATA      ? OST_CA_MESSAGE_SIGNED
                   : type == kEnvelopedData ? OST_CA_MESSAGE_ENVELOPED
                                            : -1;
    if (mode < 0) {
        return OST_E_DECODE;
    }
    Object* check = nullptr;
    int32_t r = innerObject(mode, whole, check);
    if (r != OST_OK) {
        return r;
    }
    // Only the fact that it decodes matters here, so the object is dropped at once.
    check->release();
    body_.clear();
    mode_ = mode;
    der_ = std::move(whole);
    return OST_OK;
}

int32_t CaMessage::mode(int32_t& out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    out = mode_;
    return OST_OK;
}

int32_t CaMessage::body(Blob* out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    // Signed and enveloped messages have no body of their own to give; their content is reached
    // through inner.
    return mode_ == OST_CA_MESSAGE_PLAIN ? blobOf(body_, out) : OST_E_UNSUPPORTED;
}

int32_t CaMessage::setBody(const Blob* body) {
    Bytes content = der::oid(OST_OID_CA_MESSAGE);
    // The body is wrapped from the inside out: 3 bytes become a 5-byte OCTET STRING, then a 7-byte
    // [0] element, which follows the OID in the outer SEQUENCE.
    Bytes value = der::tlv(0xA0, der::octets(body->Data, static_cast<size_t>(body->Length)));
    content.insert(content.end(), value.begin(), value.end());
    der_ = der::tlv(0x30, content);
    body_.assign(body->Data, body->Data + body->Length);
    mode_ = OST_CA_MESSAGE_PLAIN;
    return OST_OK;
}

int32_t CaMessage::inner(OstObject** out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    if (mode_ == OST_CA_MESSAGE_PLAIN) {
        return OST_E_UNSUPPORTED;
    }
    Object* object = nullptr;
    int32_t r = innerObject(mode_, der_, object);
    // There is no release on success: the reference made by innerObject passes to the caller.
    if (r == OST_OK) {
        *out = object->face();
    }
    return r;
}

Object* createCaServiceObject(int32_t classId, int32_t iid) {
    // Class and interface must both match; any other pair falls through to null.
    if (classId == OST_CLASS_CA_MESSAGE && iid == OST_IID_CA_MESSAGE) {
        return new CaMessage();
    }
    if (classId == OST_CLASS_DVCS_REQUEST && iid == OST_IID_DVCS_REQUEST) {
        return new DvcsRequest();
    }
    if (classId == OST_CLASS_DVCS_RESPONSE && iid == OST_IID_DVCS_RESPONSE) {
        return new DvcsResponse();
    }
    return nullptr;
}

} // namespace ostrel
