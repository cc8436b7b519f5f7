// Statistical tests of a random bit sequence in the manner of FIPS 140-2 (monobit, poker,
// runs, long run) with bounds scaled to its length.
#pragma once

#include "Tessaly.h"

#include <cstdint>

namespace tessaly {

// Fills the record for the first bitCount bits of data and returns whether they pass.
bool testSequence(const unsigned char* data, std::uint64_t bitCount, TessalyStatistic& out);

} // namespace tessaly
