// The status-change request (class 4869, interface 4100): a signed request to change the
// status of a certificate, naming the CA and the subject as texts, with two status values
// and a text. Our own form (OstrelKeys.h), written and read by hand in DER.
#include "outside/ostrel/Factory.h"
#include "outside/ostrel/Issuing.h"

#include "platform/Cp1251.h"

#include <cstring>

namespace ostrel {

namespace {

// Holds one signed status-change request as its whole DER beside the fields parsed from it. The
// ops functions check their arguments and pass on to build, which writes the content, has
// signWhole sign and wrap it, and gives the result to decode. decode is the one place that sets
// der_ and fields_, so a built request passes the same checks as a received one. An empty der_
// marks an object without a request, and encode and fields both test it.
class StatusChange final : public Object {
public:
    static constexpr int32_t kIid = OST_IID_STATUS_CHANGE;
    StatusChange();
    int32_t encode(Blob* out) override { return der_.empty() ? OST_E_EMPTY : blobOf(der_, out); }
    int32_t decode(const Blob* der) override;
    int32_t build(const OstStatusChangeFields& f, OstSigner* signer);
    const OstStatusChangeFields* fields() const { return der_.empty() ? nullptr : &fields_; }

private:
    std::vector<uint8_t> der_;
    OstStatusChangeFields fields_{};
};

// The limit counts UTF-16 units and is tested before the unit is read, so an array filled to the
// limit without a closing zero is not overrun.
der::Bytes utf8(const char16_t* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n]) {
        ++n;
    }
    std::string bytes = platform::utf16ToUtf8(std::u16string_view(text, n));
    return der::tlv(0x0C, der::Bytes(bytes.begin(), bytes.end()));
}

bool readText(der::Reader& r, char16_t* out, int32_t capacity) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!r.next(0x0C, c, n)) {
        return false;
    }
    std::u16string wide = platform::utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(c), n));
    putText(wide, out, capacity);
    return true;
}

bool readNumber(der::Reader& r, int32_t& out) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    int64_t value = 0;
    if (!r.next(0x02, c, n) || !der::smallInteger(c, n, value)) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

int32_t opFields(OstObject* self, OstStatusChangeFields* out) {
    auto* request = as<StatusChange>(self);
    if (!request || !out) {
        return OST_E_ARGUMENT;
    }
    const OstStatusChangeFields* fields = request->fields();
    if (!fields) {
        return OST_E_EMPTY;
    }
    *out = *fields;
    return OST_OK;
}

int32_t opBuild(OstObject* self, const OstStatusChangeFields* fields, OstSigner* signer) {
    auto* request = as<StatusChange>(self);
    if (!request || !fields || !signer) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return request->build(*fields, signer); });
}

const OstStatusChangeOps kStatusChangeOps = {OST_OBJECT_BASE_OPS, opFields, opBuild};

StatusChange::StatusChange() : Object(&kStatusChangeOps.base, OST_IID_STATUS_CHANGE) {}

int32_t StatusChange::build(const OstStatusChangeFields& f, OstSigner* signer) {
    // Negative values are refused here, before the signer is asked for anything.
    if (f.status < 0 || f.reason < 0) {
        return OST_E_ARGUMENT;
    }
    // The order of these elements is the order decode reads them in; a change here needs the same
    // change there, and 1 is the only version decode accepts.
    der::Bytes content = der::sequence({der::integer(1), utf8(f.ca, OST_NAME_MAX),
                                        utf8(f.subject, OST_NAME_MAX), der::integer(f.status),
                                        der::integer(f.reason),
                                        utf8(f.text, OST_STATUS_TEXT_LIMIT)});
    der::Bytes whole;
    if (int32_t r = signWhole(content, signer, whole); r != OST_OK) {
        return r;
    }
    // Reading the result back fills der_ and fields_ together, and the blob only borrows the bytes
    // of whole, which decode copies.
    Blob blob{};
    blob.Data = whole.data();
    blob.Length = static_cast<int32_t>(whole.size());
    return decode(&blob);
}

int32_t StatusChange::decode(const Blob* der) {
    if (!der || !der->Data || der->Length <= 0) {
        return OST_E_ARGUMENT;
    }
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, der->Data, static_cast<size_t>(der->Length), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader whole(c, n);
    if (!whole.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    der::Reader content(c, n);
    OstStatusChangeFields f{};
    int32_t version = 0;
    const uint8_t* a = nullptr;
    size_t aLength = 0;
    // Each read moves its reader on, so the order of these conditions is the order of the
    // elements. After the content the outer SEQUENCE must hold the algorithm SEQUENCE and the
    // signature BIT STRING, and nothing more.
    if (!readNumber(content, version) || version != 1 || !readText(content, f.ca, OST_NAME_MAX + 1) ||
        !readText(content, f.subject, OST_NAME_MAX + 1) || !readNumber(content, f.status) ||
        !readNumber(content, f.reason) || !readText(content, f.text, OST_STATUS_TEXT_LIMIT + 1) ||
        !content.atEnd() || !whole.next(0x30, a, aLength) || !whole.next(0x03, a, aLength) ||
        !whole.atEnd()) {
        return OST_E_DECODE;
    }
    // Reached only when every check has passed, so refused input leaves the earlier request in
    // place.
    fields_ = f;
    der_.assign(der->Data, der->Data + der->Length);
    return OST_OK;
}

} // namespace

// The new object is empty: encode answers OST_E_EMPTY until a build or decode succeeds.
Object* createStatusChange() { return new StatusChange(); }

} // namespace ostrel
