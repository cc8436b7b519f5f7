// The private-key object (class 4893, interface 4128): the signature key and the optional
// key-agreement key, each with its parameters, public key and identifier. Its DER form is
// what a key container encrypts; the bytes are wiped when the object goes.
#include "outside/ostrel/DerWriter.h"
#include "outside/ostrel/KeyContainer.h"
#include "outside/ostrel/Keys.h"

#include <openssl/crypto.h>

#include <cstring>

namespace ostrel {

namespace {

// Keeps up to two key parts in parts_ and moves them between OstKeyPart structures and DER.
// Through the operation table, opPart and opSetPart copy one whole part out or in, while encode
// and decodeBytes handle both parts together by way of encodePart and decodePart. The two
// directions mirror each other, so a change to the element order on one side needs the same change
// on the other. Slot 0 has to be filled before encode succeeds, and slot 1 is optional.
PrivateKey* keyOf(OstObject* self) { return as<PrivateKey>(self); }

int32_t opPart(OstObject* self, int32_t which, OstKeyPart* out) {
    PrivateKey* key = keyOf(self);
    if (!key || !out || which < 0 || which > 1) {
        return OST_E_ARGUMENT;
    }
    // A missing signature key means the object is not filled yet, which is an error, while a
    // missing agreement key is a normal state reported as OST_ABSENT.
    if (!key->part(which).present) {
        return which == 0 ? OST_E_EMPTY : OST_ABSENT;
    }
    *out = key->part(which);
    return OST_OK;
}

// The public key length is checked here because encodePart later reads that many bytes from the
// fixed array without checking again.
int32_t opSetPart(OstObject* self, int32_t which, const OstKeyPart* part) {
    PrivateKey* key = keyOf(self);
    if (!key || !part || which < 0 || which > 1 || part->publicKeyLength < 0 ||
        part->publicKeyLength > OST_KEY_SIZE) {
        return OST_E_ARGUMENT;
    }
    OPENSSL_cleanse(&key->part(which), sizeof(OstKeyPart));
    key->part(which) = *part;
    // Any nonzero flag is stored as 1. A part handed in with present 0 empties the slot as far as
    // opPart and encode can tell.
    key->part(which).present = part->present ? 1 : 0;
    return OST_OK;
}

const OstPrivateKeyOps kPrivateKeyOps = {OST_OBJECT_BASE_OPS, opPart, opSetPart};

// Little-endian bytes without the zero bytes at the top (at least one byte).
size_t significant(const uint8_t* value, size_t size) {
    // Stopping at one byte lets a zero value still encode as 04 01 00, since decodePart refuses an
    // empty OCTET STRING. For example, 20 01 00 00 shrinks to the two bytes 20 01.
    while (size > 1 && value[size - 1] == 0) {
        --size;
    }
    return size;
}

int32_t encodePart(const OstKeyPart& part, der::Bytes& out) {
    KeyParameters params;
    if (int32_t r = params.setCurve(part.curve); r != OST_OK) {
        return r;
    }
    Blob paramsDer{};
    if (int32_t r = params.encode(&paramsDer); r != OST_OK) {
        return r;
    }
    der::Bytes p(paramsDer.Data, paramsDer.Data + paramsDer.Length);
    freeBlob(&paramsDer);
    der::Bytes d = der::octets(part.privateKey, significant(part.privateKey, OST_KEY_SIZE));
    // The order is curve parameters, private key, public key, key identifier, and decodePart reads
    // them in exactly this order.
    out = der::sequence({p, d,
                         der::octets(part.publicKey, static_cast<size_t>(part.publicKeyLength)),
                         der::octets(part.keyId, OST_KEY_ID_SIZE)});
    OPENSSL_cleanse(d.data(), d.size());
    return OST_OK;
}

// data: one KeyPart SEQUENCE, nothing after it.
bool decodePart(const uint8_t* data, size_t length, OstKeyPart& part) {
    const uint8_t* c = nullptr;
    size_t n = 0;
    if (!der::onlyElement(0x30, data, length, c, n)) {
        return false;
    }
    der::Reader r(c, n);
    const uint8_t* whole = nullptr;
    size_t wholeLength = 0;
    // The whole element, tag and length included, is needed here because decodeBytes of the
    // parameters parses a complete SEQUENCE and not just its content.
    if (!r.next(0x30, c, n, &whole, &wholeLength)) {
        return false;
    }
    KeyParameters params;
    if (params.decodeBytes(whole, wholeLength) != OST_OK || params.curve(&part.curve) != OST_OK) {
        return false;
    }
    if (!r.next(0x04, c, n) || n == 0 || n > OST_KEY_SIZE) {
        return false;
    }
    // The value is little-endian and may have lost its top zero bytes in encodePart. It goes to
    // the start of the array, and the rest stays zero because decodeBytes hands in zeroed parts.
    std::memcpy(part.privateKey, c, n);
    if (!r.next(0x04, c, n) || n == 0 || n > OST_KEY_SIZE) {
        return false;
    }
    std::memcpy(part.publicKey, c, n);
    part.publicKeyLength = static_cast<int32_t>(n);
    // The identifier has one fixed size, and anything after it makes the part invalid.
    if (!r.next(0x04, c, n) || n != OST_KEY_ID_SIZE || !r.atEnd()) {
        return false;
    }
    std::memcpy(part.keyId, c, n);
    part.present = 1;
    return true;
}

} // namespace

PrivateKey::PrivateKey() : Object(&kPrivateKeyOps.base, OST_IID_PRIVATE_KEY) {}

PrivateKey::~PrivateKey() { OPENSSL_cleanse(parts_, sizeof parts_); }

int32_t PrivateKey::encode(Blob* out) {
    if (!parts_[0].present) {
        return OST_E_EMPTY;
    }
    der::Bytes first;
    if (int32_t r = encodePart(parts_[0], first); r != OST_OK) {
        return r;
    }
    der::Bytes content = first;
    OPENSSL_cleanse(first.data(), first.size());
    if (parts_[1].present) {
        der::Bytes second;
        if (int32_t r = encodePart(parts_[1], second); r != OST_OK) {
            // At this point content already holds the encoded signature key, so the failure path
            // has to wipe it too.
            OPENSSL_cleanse(content.data(), content.size());
            return r;
        }
        // The tag wraps the complete second SEQUENCE (A0 len 30 len ...), which lets decodeBytes
        // recognise the optional part by peeking and pass the tag's content straight to
        // decodePart.
        der::Bytes tagged = der::tlv(0xA0, second);
        content.insert(content.end(), tagged.begin(), tagged.end());
        OPENSSL_cleanse(second.data(), second.size());
        OPENSSL_cleanse(tagged.data(), tagged.size());
    }
    der::Bytes whole = der::tlv(0x30, content);
    int32_t r = blobOf(whole, out);
    OPENSSL_cleanse(content.data(), content.size());
    OPENSSL_cleanse(whole.data(), whole.size());
    return r;
}

int32_t PrivateKey::decode(const Blob* der) {
    if (!der || (!der->Data && der->Length)) {
        return OST_E_ARGUMENT;
    }
    return decodeBytes(der->Data, static_cast<size_t>(der->Length));
}

// Parses into local parts first, so input that fails anywhere leaves the keys already held
// untouched.
int32_t PrivateKey::decodeBytes(const uint8_t* data, size_t length) {
    OstKeyPart parts[2]{};
    const uint8_t* c = nullptr;
    size_t n = 0;
    bool ok = der::onlyElement(0x30, data, length, c, n);
    if (ok) {
        der::Reader inner(c, n);
        const uint8_t* whole = nullptr;
        size_t wholeLength = 0;
        ok = inner.next(0x30, c, n, &whole, &wholeLength) &&
             decodePart(whole, wholeLength, parts[0]);
        if (ok && inner.peek(0xA0)) {
            ok = inner.next(0xA0, c, n) && decodePart(c, n, parts[1]);
        }
        ok = ok && inner.atEnd();
    }
    if (ok) {
        OPENSSL_cleanse(parts_, sizeof parts_);
        std::memcpy(parts_, parts, sizeof parts);
    }
    // The local copies hold private keys after a success and possibly after a partial parse, so
    // they are wiped on both paths.
    OPENSSL_cleanse(parts, sizeof parts);
    return ok ? OST_OK : OST_E_DECODE;
}

} // namespace ostrel
