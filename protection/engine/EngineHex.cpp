// Hexadecimal forms of key identifiers, serials and byte strings, and their reading back.
#include "protection/engine/PkiEngine.h"

#include <cstdio>
#include <cstring>

namespace veldan::engine {

namespace {

// Converts key identifiers, serials and byte strings to uppercase hexadecimal text, and reads
// identifiers and serials back from text in either case. Writing ends in writeHex; reading runs
// from the end of the text, so short values are right-aligned and padded with leading zeros.
// digitValue returns -1 for a character that is no digit, which HexPairToByte turns into 0.
int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Needs room for 2 characters per byte, or 3 with blanks, plus the final zero. A blank follows the
// last byte too: 0A 1F becomes "0A 1F " and takes 7 characters.
void writeHex(const uint8_t* data, size_t count, bool withBlanks, char* out) {
    static const char digits[] = "0123456789ABCDEF";
    char* p = out;
    for (size_t i = 0; i < count; ++i) {
        *p++ = digits[data[i] >> 4];
        *p++ = digits[data[i] & 15];
        if (withBlanks) {
            *p++ = ' ';
        }
    }
    *p = 0;
}

} // namespace

void KeyIdToHex(PkiEngine*, const uint8_t keyId[32], int32_t withBlanks, char* out) {
    if (keyId && out) {
        writeHex(keyId, 32, withBlanks != 0, out);
    }
}

void SerialToHex(PkiEngine*, const uint8_t serial[20], int32_t withBlanks, char* out) {
    if (!serial || !out) {
        return;
    }
    size_t skip = 0;
    // Stops at 19 so that one byte is left: a serial of zeros gives "00", not an empty text.
    while (skip < 19 && serial[skip] == 0) {
        ++skip;
    }
    writeHex(serial + skip, 20 - skip, withBlanks != 0, out);
}

void BytesToHex(PkiEngine*, const uint8_t* data, int32_t byteCount, int32_t bitCount,
                int32_t withBlanks, char* out) {
    // The bit count is used only when the byte count is 0, and is rounded up: 12 bits give (12 +
    // 7) / 8 = 2 bytes.
    int32_t count = byteCount != 0 ? byteCount : (bitCount + 7) / 8;
    if (!data || !out || count <= 0) {
        return;
    }
    writeHex(data, static_cast<size_t>(count), withBlanks != 0, out);
}

// The low digit comes first: ('F', '1') gives 1F.
uint8_t HexPairToByte(PkiEngine*, char low, char high) {
    int lowValue = digitValue(low);
    int highValue = digitValue(high);
    uint8_t result = static_cast<uint8_t>(lowValue < 0 ? 0 : lowValue);
    if (highValue >= 0) {
        result = static_cast<uint8_t>(result | (highValue << 4));
    }
    return result;
}

int32_t HexToKeyId(PkiEngine* e, const char* text, uint8_t keyId[32]) {
    if (!text || !keyId) {
        return 0;
    }
    size_t length = std::strlen(text);
    if (length % 2 != 0) {
        return 0;
    }
    std::memset(keyId, 0, 32);
    int index = 31;
    // "0102" fills bytes 30 and 31. Beyond 64 digits, the leading ones are ignored. Blanks are not
    // skipped here.
    for (size_t end = length; end >= 2 && index >= 0; end -= 2) {
        keyId[index--] = HexPairToByte(e, text[end - 1], text[end - 2]);
    }
    return 1;
}

// Read from the end: one blank before a pair is skipped, so "01 02" and "0102" are the
// same serial. A single leading digit left over is a byte of its own ("A" is 0A), not
// dropped.
int32_t HexToSerial(PkiEngine* e, const char* text, uint8_t serial[20]) {
    if (!text || !serial) {
        return 0;
    }
    std::memset(serial, 0, 20);
    size_t end = std::strlen(text);
    int index = 19;
    while (end > 0 && index >= 0) {
        if (text[end - 1] == ' ') {
            --end;
            continue;
        }
        if (end >= 2 && text[end - 2] != ' ') {
            serial[index--] = HexPairToByte(e, text[end - 1], text[end - 2]);
            end -= 2;
        } else {
            // The zero character is no digit, so the high half becomes 0: in "1 02" the lone 1 is
            // read as 01.
            serial[index--] = HexPairToByte(e, text[end - 1], '\0');
            end -= 1;
        }
    }
    return 1;
}

} // namespace veldan::engine
