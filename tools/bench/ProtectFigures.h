// The figures of a report's protection through Veldan.so's VdProtectData, silent, with a
// key of the test PKI on a folder medium: "protect-10mb" signs a 10 MB report three times
// (each over the last result), envelopes it for a gateway and signs the envelope;
// "open-10mb" is the gateway's side (verify, decrypt, verify three times). Each is printed
// in milliseconds beside four GOST 34.311 hashes of the same 10 MB through Morlack,
// measured in the same run ("ratio": our time over theirs).
#pragma once

namespace bench {

void protectFigures();

} // namespace bench
