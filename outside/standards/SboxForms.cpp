// Conversion between the packed S-box record and the "dke" form.
#include "outside/standards/SboxForms.h"

namespace standards {

const std::uint8_t kDefaultDke[64] = {
    0xa9, 0xd6, 0xeb, 0x45, 0xf1, 0x3c, 0x70, 0x82, 0x80, 0xc4, 0x96, 0x7b, 0x23, 0x1f, 0x5e, 0xad,
    0xf6, 0x58, 0xeb, 0xa4, 0xc0, 0x37, 0x29, 0x1d, 0x38, 0xd9, 0x6b, 0xf0, 0x25, 0xca, 0x4e, 0x17,
    0xf8, 0xe9, 0x72, 0x0d, 0xc6, 0x15, 0xb4, 0x3a, 0x28, 0x97, 0x5f, 0x0b, 0xc1, 0xde, 0xa3, 0x64,
    0x38, 0xb5, 0x64, 0xea, 0x2c, 0x17, 0x9f, 0xd0, 0x12, 0x3e, 0x6d, 0xb8, 0xfa, 0xc5, 0x79, 0x04};

namespace {

// Row r starts at byte 8 * r and an even j sits in the high nibble: for a first byte of 0xa9,
// entry 0 is 0xa and entry 1 is 9.
int dkeEntry(const std::uint8_t dke[64], int row, int j)
{
    const std::uint8_t b = dke[8 * row + j / 2];
    return (j & 1) ? (b & 15) : (b >> 4);
}

} // namespace

void sboxFromDke(const std::uint8_t dke[64], std::uint8_t packed[64])
{
    // Rows 2i and 2i + 1 share group i: entries 0xa and 8 at the same j pack into 0x8a. The
    // buffers must not overlap, since input is read again after output is written.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 16; ++j)
            packed[16 * i + j] =
                std::uint8_t(dkeEntry(dke, 2 * i, j) | dkeEntry(dke, 2 * i + 1, j) << 4);
}

void sboxToDke(const std::uint8_t packed[64], std::uint8_t dke[64])
{
    for (int row = 0; row < 8; ++row)
        for (int j = 0; j < 16; j += 2) {
            // Odd rows live in the high nibbles, so row 5 reads group 2 shifted by 4.
            const int shift = (row & 1) ? 4 : 0;
            const int e0 = (packed[16 * (row / 2) + j] >> shift) & 15;
            const int e1 = (packed[16 * (row / 2) + j + 1] >> shift) & 15;
            dke[8 * row + j / 2] = std::uint8_t(e0 << 4 | e1);
        }
}

} // namespace standards
