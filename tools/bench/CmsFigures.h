// The CMS figures of bench (CmsFigures.cpp).
#pragma once

namespace bench {

// Milliseconds (best of three) of a 10 MB signed message and a 10 MB enveloped message
// made through the engine, and of GOST 34.311 over the same 10 MB.
struct CmsFigures {
    double signMs = 0, envelopeMs = 0, gost34311Ms = 0;
};
CmsFigures cmsFigures();

} // namespace bench
