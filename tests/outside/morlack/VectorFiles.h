// Reading the known-answer files of tests/vectors and the helpers their conventions need
// (hex, the pattern messages, S-box forms, big- and little-endian numbers).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vectors {

using Bytes = std::vector<std::uint8_t>;

nlohmann::json load(const std::string& name);
Bytes hex(const std::string& text);
std::string toHex(const Bytes& bytes);
// pattern(n)[i] = (29 i + 7) mod 256
Bytes pattern(std::size_t length);
Bytes ascii(const std::string& text);
// A 64-byte "dke" S-box (row K1 first, high nibble first) in the packed record form.
Bytes packedSbox(const Bytes& dke);
Bytes packedSboxNamed(const std::string& name); // a name from published.json's "sboxes"
// A big-endian hex number as a little-endian field of the given size.
Bytes numberLe(const std::string& bigEndianHex, std::size_t size = 76);
Bytes padded(Bytes bytes, std::size_t size = 76);
Bytes reversed(Bytes bytes);

} // namespace vectors
