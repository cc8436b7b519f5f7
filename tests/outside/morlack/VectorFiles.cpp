// Known-answer files and their conventions.
#include "VectorFiles.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vectors {

// Loads the JSON known-answer files and turns their notations for bytes, text, S-boxes and numbers
// into byte vectors. The converters build on each other: numberLe runs hex, reversed and padded in
// that order, and packedSboxNamed looks a table up before packedSbox repacks it. A file that does
// not open or a number that does not fit throws.
nlohmann::json load(const std::string& name)
{
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/tests/vectors/" + name);
    if (!in)
        throw std::runtime_error("cannot open " + name);
    return nlohmann::json::parse(in);
}

Bytes hex(const std::string& text)
{
    // Characters that are not hex digits are skipped, so the text may contain separators. An odd
    // count gets a leading zero: "abc" becomes 0a bc.
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2)
        digits.insert(digits.begin(), '0');
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Bytes pattern(std::size_t length)
{
    Bytes out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>((29 * i + 7) % 256);
    return out;
}

Bytes ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes packedSbox(const Bytes& dke)
{
    auto entry = [&](int row, int j) {
        const std::uint8_t b = dke.at(8 * row + j / 2);
        return (j & 1) ? (b & 15) : (b >> 4);
    };
    Bytes out(64);
    // Output byte 16 * i + j takes row 2i in its low nibble and row 2i + 1 in its high nibble.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 16; ++j)
            out[16 * i + j] = static_cast<std::uint8_t>(entry(2 * i, j) | entry(2 * i + 1, j) << 4);
    return out;
}

Bytes packedSboxNamed(const std::string& name)
{
    static const auto published = load("published.json");
    return packedSbox(hex(published.at("sboxes").at(name).at("dke").get<std::string>()));
}

Bytes numberLe(const std::string& bigEndianHex, std::size_t size)
{
    return padded(reversed(hex(bigEndianHex)), size);
}

Bytes padded(Bytes bytes, std::size_t size)
{
    // Zeros at the end are the high-order bytes of a little-endian number, so dropping them keeps
    // its value.
    while (bytes.size() > size && bytes.back() == 0)
        bytes.pop_back();
    if (bytes.size() > size)
        throw std::runtime_error("number too long");
    bytes.resize(size, 0);
    return bytes;
}

Bytes reversed(Bytes bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace vectors
