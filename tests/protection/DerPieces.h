// DER pieces for messages a test writes by hand: one element (definite length), elements
// one after another, the elements of a content read back, and a signed message whose
// certificate set is lengthened in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace derpieces {

using Bytes = std::vector<uint8_t>;

inline Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        Bytes length;
        for (size_t l = n; l > 0; l >>= 8) {
            length.insert(length.begin(), static_cast<uint8_t>(l & 0xFF));
        }
        out.push_back(static_cast<uint8_t>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// One element read back: its (one-byte) tag and its content.
struct Piece {
    uint8_t tag = 0;
    Bytes content;
};

// The elements one after another in content (definite lengths, lengths of up to four
// bytes); throws when they do not parse.
inline std::vector<Piece> pieces(const Bytes& content) {
    std::vector<Piece> out;
    size_t at = 0;
    while (at < content.size()) {
        if (content.size() - at < 2) {
            throw std::runtime_error("DER cut short");
        }
        const uint8_t tag = content[at++];
        size_t n = content[at++];
        if (n & 0x80) {
            const size_t bytes = n & 0x7F;
            if (bytes == 0 || bytes > 4 || content.size() - at < bytes) {
                throw std::runtime_error("DER length unreadable");
            }
            n = 0;
            for (size_t i = 0; i < bytes; ++i) {
                n = (n << 8) | content[at++];
            }
        }
        if (content.size() - at < n) {
            throw std::runtime_error("DER runs past its end");
        }
        out.push_back({tag, Bytes(content.begin() + static_cast<long>(at),
                                  content.begin() + static_cast<long>(at + n))});
        at += n;
    }
    return out;
}

// The signed message (a ContentInfo of definite lengths) with elements put in front of
// the certificates of its set.
inline Bytes withCertificatesAfter(const Bytes& message, const Bytes& elements) {
    const std::vector<Piece> info = pieces(pieces(message).at(0).content); // OID, [0]
    Bytes signedData;
    for (const Piece& piece : pieces(pieces(info.at(1).content).at(0).content)) {
        signedData =
            join({signedData, tlv(piece.tag, piece.tag == 0xA0 ? join({elements, piece.content})
                                                               : piece.content)});
    }
    return tlv(0x30,
               join({tlv(info.at(0).tag, info.at(0).content), tlv(0xA0, tlv(0x30, signedData))}));
}

} // namespace derpieces
