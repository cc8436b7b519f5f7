// The CMS figures of bench (CmsFigures.cpp).
#pragma once

namespace bench {

// Milliseconds (best of three) of a 10 MB signed message and a 10 MB enveloped message
// made through the engine, and of GOST 34.311 over the same 10 MB. Printed on the way, as
// "name: value ms" lines: reading a message and finding its signer's certificate, as every
// received receipt is read, when its certificate set holds 100 KB and 1 MB of other
// certificates (side by side, the time grows with the set) and a megabyte of padding up to
// the set's bound; and refusing a megabyte of empty elements, past the bound.
struct CmsFigures {
    double signMs = 0, envelopeMs = 0, gost34311Ms = 0;
};
CmsFigures cmsFigures();

} // namespace bench
