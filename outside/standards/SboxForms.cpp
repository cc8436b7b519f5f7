// Conversion between the packed S-box record and the "dke" form.
#include "outside/standards/SboxForms.h"

namespace standards {

namespace {

int dkeEntry(const std::uint8_t dke[64], int row, int j)
{
    const std::uint8_t b = dke[8 * row + j / 2];
    return (j & 1) ? (b & 15) : (b >> 4);
}

} // namespace

void sboxFromDke(const std::uint8_t dke[64], std::uint8_t packed[64])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 16; ++j)
            packed[16 * i + j] =
                std::uint8_t(dkeEntry(dke, 2 * i, j) | dkeEntry(dke, 2 * i + 1, j) << 4);
}

void sboxToDke(const std::uint8_t packed[64], std::uint8_t dke[64])
{
    for (int row = 0; row < 8; ++row)
        for (int j = 0; j < 16; j += 2) {
            const int shift = (row & 1) ? 4 : 0;
            const int e0 = (packed[16 * (row / 2) + j] >> shift) & 15;
            const int e1 = (packed[16 * (row / 2) + j + 1] >> shift) & 15;
            dke[8 * row + j / 2] = std::uint8_t(e0 << 4 | e1);
        }
}

} // namespace standards
