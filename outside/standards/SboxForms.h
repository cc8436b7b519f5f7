// The two 64-byte forms of a GOST 28147 S-box: the packed record (four groups of 16 bytes,
// rows 2i and 2i+1 in the low and high nibbles of group i) that this library takes, and
// the "dke" form of certificates and CMS parameters (row K1 first, two entries a byte,
// high nibble first).
#pragma once

#include <cstdint>

namespace standards {

// The national default S-box (DKE No. 1) in the "dke" form.
extern const std::uint8_t kDefaultDke[64];

void sboxFromDke(const std::uint8_t dke[64], std::uint8_t packed[64]);
void sboxToDke(const std::uint8_t packed[64], std::uint8_t dke[64]);

} // namespace standards
