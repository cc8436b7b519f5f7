// The time-stamp response (class 4906, interface 4143): TimeStampResp { status
// PKIStatusInfo, timeStampToken OPTIONAL }, read and written by hand. A response whose
// status grants a token but carries none is read as it stands (its caller decides); the
// token is handed out as its whole ContentInfo.
#include "outside/ostrel/Tsp.h"

#include <cstring>

namespace ostrel {

namespace {

using der::Bytes;

// Reads and writes time-stamp responses: a status, optional failure bits and an optional token.
// The ops functions check arguments, build puts the DER together, and decode reads it and sets
// der_, fields_ and token_ together, for built and received responses alike. An empty der_ means
// no response yet, while an empty token_ beside a filled der_ means a response without a token.
TspResponse* responseOf(OstObject* self) { return as<TspResponse>(self); }

int32_t opFields(OstObject* self, OstTspResponseFields* out) {
    TspResponse* response = responseOf(self);
    if (!response || !out) {
        return OST_E_ARGUMENT;
    }
    return response->fields(*out);
}

int32_t opToken(OstObject* self, Blob* out) {
    TspResponse* response = responseOf(self);
    if (!response || !out) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return response->token(out); });
}

// A null token is allowed and gives a response without one; a token that is given must have bytes.
// A negative failInfo is refused, which matches readFailInfo never setting the top bit.
int32_t opBuild(OstObject* self, int32_t status, int32_t failInfo, const Blob* token) {
    TspResponse* response = responseOf(self);
    if (!response || status < 0 || status > 5 || failInfo < 0 ||
        (token && (token->Length <= 0 || !token->Data))) {
        return OST_E_ARGUMENT;
    }
    return guarded([&] { return response->build(status, failInfo, token); });
}

const OstTspResponseOps kResponseOps = {OST_OBJECT_BASE_OPS, opFields, opToken, opBuild};

// PKIFailureInfo: bit n of the BIT STRING (first byte's high bit is bit 0) as 1 << n.
bool readFailInfo(const uint8_t* content, size_t length, int32_t& out) {
    // The first byte counts the unused bits at the end, so it is at most 7, and 0 when no bits
    // follow. Five bytes are that count and the 32 bits an int32_t could hold.
    if (length == 0 || content[0] > 7 || (length == 1 && content[0] != 0) || length > 5) {
        return false;
    }
    out = 0;
    for (size_t byte = 1; byte < length; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            if (content[byte] & (0x80 >> bit)) {
                // Content 05 20 has 0x20 in its first bit byte, which is bit = 2, so n = 2 and out
                // becomes 4. Bit 31 is refused to keep out from turning negative.
                int n = static_cast<int>((byte - 1) * 8) + bit;
                if (n > 30) {
                    return false;
                }
                out |= 1 << n;
            }
        }
    }
    return true;
}

// The named-bit BIT STRING of the bits (trailing zero bits left out, as DER asks).
Bytes failInfoDer(int32_t bits) {
    int highest = 31;
    while (highest >= 0 && !(bits & (1 << highest))) {
        --highest;
    }
    Bytes content{0};
    // For bits = 4 highest is 2: the content gets 2 / 8 + 2 = 2 bytes, the unused count is 7 - 2 =
    // 5 and the bit is 0x80 >> 2, giving 05 20. With no bit set the content stays the single byte
    // 00.
    if (highest >= 0) {
        content.assign(static_cast<size_t>(highest / 8 + 2), 0);
        content[0] = static_cast<uint8_t>(7 - highest % 8);
        for (int n = 0; n <= highest; ++n) {
            if (bits & (1 << n)) {
                content[static_cast<size_t>(n / 8 + 1)] |= static_cast<uint8_t>(0x80 >> (n % 8));
            }
        }
    }
    return der::tlv(0x03, content);
}

} // namespace

TspResponse::TspResponse() : Object(&kResponseOps.base, OST_IID_TSP_RESPONSE) {}

int32_t TspResponse::encode(Blob* out) { return der_.empty() ? OST_E_EMPTY : blobOf(der_, out); }

int32_t TspResponse::decode(const Blob* der) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* w = nullptr;
    size_t wn = 0;
    if (!der::onlyElement(0x30, der->Data, static_cast<size_t>(der->Length), c, n)) {
        return OST_E_DECODE;
    }
    der::Reader reader(c, n);
    if (!reader.next(0x30, c, n)) {
        return OST_E_DECODE;
    }
    OstTspResponseFields fields{};
    der::Reader status(c, n);
    int64_t value = 0;
    if (!status.next(0x02, c, n) || !der::smallInteger(c, n, value) || value > 5) {
        return OST_E_DECODE;
    }
    fields.status = static_cast<int32_t>(value);
    if (status.peek(0x30)) {
        status.next(0x30, c, n); // statusString: free text, not used
    }
    if (status.peek(0x03)) {
        status.next(0x03, c, n);
        if (!readFailInfo(c, n, fields.failInfo)) {
            return OST_E_DECODE;
        }
    }
    if (!status.atEnd()) {
        return OST_E_DECODE;
    }
    Bytes token;
    if (reader.peek(0x30)) {
        reader.next(0x30, c, n, &w, &wn);
        // The token is kept with its own tag and length, and beyond the SEQUENCE tag its inside is
        // not examined here.
        token.assign(w, w + wn);
        fields.tokenPresent = 1;
    }
    if (!reader.atEnd()) {
        return OST_E_DECODE;
    }
    der_.assign(der->Data, der->Data + der->Length);
    fields_ = fields;
    token_ = std::move(token);
    return OST_OK;
}

int32_t TspResponse::fields(OstTspResponseFields& out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    out = fields_;
    return OST_OK;
}

int32_t TspResponse::token(Blob* out) const {
    if (der_.empty()) {
        return OST_E_EMPTY;
    }
    // OST_ABSENT says there is a response but no token in it, unlike OST_E_EMPTY above.
    return token_.empty() ? OST_ABSENT : blobOf(token_, out);
}

int32_t TspResponse::build(int32_t status, int32_t failInfo, const Blob* token) {
    Bytes info = der::integer(status);
    // The failure bits are optional, so zero is expressed by leaving the element out.
    if (failInfo != 0) {
        Bytes bits = failInfoDer(failInfo);
        info.insert(info.end(), bits.begin(), bits.end());
    }
    Bytes content = der::tlv(0x30, info);
    if (token) {
        // The token goes in unchanged. decode below accepts just one SEQUENCE after the status, so
        // a token that is something else, or has bytes after it, makes the build fail.
        content.insert(content.end(), token->Data, token->Data + token->Length);
    }
    Bytes whole = der::tlv(0x30, content);
    Blob blob{static_cast<int32_t>(whole.size()), whole.data()};
    return decode(&blob) == OST_OK ? OST_OK : OST_E_ARGUMENT;
}

} // namespace ostrel
