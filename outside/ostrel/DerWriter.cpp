// Hand-written DER pieces (DerWriter.h).
#include "outside/ostrel/DerWriter.h"

#include "outside/ostrel/Keys.h"

#include <openssl/objects.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace ostrel::der {

namespace {

// Writes and reads DER in memory. The writers work from the inside out: the content is finished
// first, then tlv puts the tag and the length from lengthOf in front, so a nested structure is a
// chain of calls, each copying its parts into a new vector. Reading goes through Reader, a cursor
// over bytes it does not own: the pointers it gives out lead into the caller's buffer and last
// only as long as that does. Failure shows as false or an empty result.
Bytes lengthOf(size_t length) {
    if (length < 128) {
        return {static_cast<uint8_t>(length)};
    }
    Bytes out;
    for (size_t l = length; l > 0; l >>= 8) {
        out.insert(out.begin(), static_cast<uint8_t>(l & 0xFF));
    }
    // Here out holds the length without leading zero bytes, so its size is the count the first
    // byte needs: 300 gives 01 2C and then 82 01 2C.
    out.insert(out.begin(), static_cast<uint8_t>(0x80 | out.size()));
    return out;
}

} // namespace

Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    Bytes length = lengthOf(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes sequence(std::initializer_list<Bytes> parts) {
    Bytes content;
    for (const Bytes& part : parts) {
        content.insert(content.end(), part.begin(), part.end());
    }
    return tlv(0x30, content);
}

Bytes octets(const uint8_t* data, size_t length) { return tlv(0x04, Bytes(data, data + length)); }

Bytes integer(int64_t value) {
    Bytes reversed;
    do {
        reversed.push_back(static_cast<uint8_t>(value & 0xFF));
        value >>= 8;
    } while (value > 0);
    // A set top bit would make the number negative, so a zero byte goes in front: 128 becomes 02
    // 02 00 80, while 127 stays 02 01 7F.
    if (reversed.back() & 0x80) {
        reversed.push_back(0);
    }
    return tlv(0x02, Bytes(reversed.rbegin(), reversed.rend()));
}

Bytes unsignedInteger(const uint8_t* bigEndian, size_t length) {
    size_t first = 0;
    while (first + 1 < length && bigEndian[first] == 0) {
        ++first;
    }
    Bytes content;
    // The length is tested first because an empty magnitude has no byte to look at; it is written
    // as zero, 02 01 00.
    if (length == 0 || (bigEndian[first] & 0x80)) {
        content.push_back(0);
    }
    for (size_t i = first; i < length; ++i) {
        content.push_back(bigEndian[i]);
    }
    return tlv(0x02, content);
}

Bytes oid(const char* text) {
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(text, 1),
                                                                      ASN1_OBJECT_free);
    if (!object) {
        return {};
    }
    return encoded(object.get(), i2d_ASN1_OBJECT);
}

std::string oidText(const uint8_t* content, size_t length) {
    Bytes whole = tlv(0x06, Bytes(content, content + length));
    const unsigned char* p = whole.data();
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(
        d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(whole.size())), ASN1_OBJECT_free);
    char text[128];
    if (!object || OBJ_obj2txt(text, sizeof text, object.get(), 1) <= 0) {
        return {};
    }
    return text;
}

Bytes dstuAlgorithm() { return sequence({oid(kOidDstuLittleEndian)}); }

Bytes signatureBits(const uint8_t* signature, size_t length) {
    // The first content byte of a BIT STRING counts its unused bits, none here. A signature of 64
    // octets gives 03 43 00 04 40 and then the octets.
    Bytes content{0x00};
    Bytes inner = octets(signature, length);
    content.insert(content.end(), inner.begin(), inner.end());
    return tlv(0x03, content);
}

bool validTime(const VdSystemTime& t) {
    return t.wYear >= 1950 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 &&
           t.wDay >= 1 && t.wDay <= 31 && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

Bytes time(const VdSystemTime& t) {
    // Two year digits cover 1950 to 2049 only, so 2050 needs the long form. The time must have
    // passed validTime: 1949 would come out as 49, which means 2049.
    if (t.wYear >= 2050) {
        return generalizedTime(t);
    }
    char text[40];
    std::snprintf(text, sizeof text, "%02u%02u%02u%02u%02u%02uZ", t.wYear % 100u,
                  unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond));
    return tlv(0x17, Bytes(text, text + std::strlen(text)));
}

Bytes generalizedTime(const VdSystemTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02uZ", unsigned(t.wYear),
                  unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute),
                  unsigned(t.wSecond));
    return tlv(0x18, Bytes(text, text + std::strlen(text)));
}

bool readIssuerAndSerial(const uint8_t* content, size_t length, Bytes& issuer, Bytes& serial) {
    Reader id(content, length);
    const uint8_t* c = nullptr;
    size_t n = 0;
    const uint8_t* name = nullptr;
    size_t nameLength = 0;
    if (!id.next(0x30, c, n, &name, &nameLength) || !id.next(0x02, c, n) || !id.atEnd() || n == 0) {
        return false;
    }
    issuer.assign(name, name + nameLength);
    serial.assign(c, c + n);
    return true;
}

bool serialFromInteger(const Bytes& content, uint8_t out[OST_SERIAL_SIZE]) {
    size_t first = 0;
    while (first + 1 < content.size() && content[first] == 0) {
        ++first;
    }
    // A 20-byte serial with its top bit set arrives as 21 bytes starting with 00; that byte is
    // skipped, n is 20 and it fits.
    const size_t n = content.size() - first;
    if (content.empty() || n > OST_SERIAL_SIZE) {
        return false;
    }
    std::memset(out, 0, OST_SERIAL_SIZE);
    std::memcpy(out + OST_SERIAL_SIZE - n, content.data() + first, n);
    return true;
}

bool elements(const uint8_t* content, size_t length, std::vector<Bytes>& out) {
    Reader reader(content, length);
    while (!reader.atEnd()) {
        const uint8_t* c = nullptr;
        size_t n = 0;
        const uint8_t* whole = nullptr;
        size_t wholeLength = 0;
        if (!reader.nextAny(c, n, &whole, &wholeLength)) {
            return false;
        }
        // Appends to what out already holds; when a later element is malformed, the ones read
        // before it stay there.
        out.emplace_back(whole, whole + wholeLength);
    }
    return true;
}

bool Reader::nextAny(const uint8_t*& content, size_t& length, const uint8_t** whole,
                     size_t* wholeLength) {
    return p_ < end_ && next(*p_, content, length, whole, wholeLength);
}

bool Reader::next(uint8_t tag, const uint8_t*& content, size_t& length, const uint8_t** whole,
                  size_t* wholeLength) {
    // Works on a copy of the position, so a refused element leaves the reader where it was and the
    // caller can try another tag.
    const uint8_t* p = p_;
    if (end_ - p < 2 || *p != tag) {
        return false;
    }
    ++p;
    size_t n = *p++;
    if (n & 0x80) {
        size_t bytes = n & 0x7F;
        // A count of zero is the indefinite form, which DER does not allow; at most four bytes
        // keep n within 32 bits. 82 01 2C reads as 300.
        if (bytes == 0 || bytes > 4 || static_cast<size_t>(end_ - p) < bytes) {
            return false;
        }
        n = 0;
        for (size_t i = 0; i < bytes; ++i) {
            n = (n << 8) | *p++;
        }
    }
    if (static_cast<size_t>(end_ - p) < n) {
        return false;
    }
    content = p;
    length = n;
    if (whole) {
        *whole = p_;
        *wholeLength = static_cast<size_t>(p + n - p_);
    }
    p_ = p + n;
    return true;
}

bool onlyElement(uint8_t tag, const uint8_t* data, size_t length, const uint8_t*& content,
                 size_t& contentLength) {
    Reader reader(data, length);
    // The outputs are already set when trailing bytes make this false, so they count only on true.
    return reader.next(tag, content, contentLength) && reader.atEnd();
}

bool smallInteger(const uint8_t* content, size_t length, int64_t& value) {
    // Four bytes with the top bit clear reach at most 0x7FFFFFFF, so the value also fits an
    // int32_t.
    if (length == 0 || length > 4 || (content[0] & 0x80)) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < length; ++i) {
        value = (value << 8) | content[i];
    }
    return true;
}

} // namespace ostrel::der
