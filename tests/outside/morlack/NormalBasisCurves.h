// The standard curves of degree 173, 179, 191, 233 and 431 carried over to the type II
// optimal normal basis of their field (bit i = the coordinate of beta^(2^i)) by a field
// isomorphism computed independently of the library (make_normal_basis_curves.py: a root
// of the field polynomial in the field of the normal element's minimal polynomial). The
// curves keep their order n and cofactor; d and q are a private key of dstu4145.json and
// its public key -dP, compressed, in the normal basis. Big-endian hex.
#pragma once

#include "outside/standards/Dstu4145NormalCurves.h"

namespace dstu {

struct NormalBasisCurve {
    int m;
    const char* b;
    const char* gCompressed;
    const char* d;
    const char* q;
};

inline constexpr NormalBasisCurve kNormalBasisCurves[] = {
    {173, standards::kNormalCurves[0].b, standards::kNormalCurves[0].gCompressed,
     "4c974fa63a1ac49a268a30f9100ba5a25a949cbe2a1",
     "4ff404537e9231a8f5a2ab824214a669da45860131e"},
    {179, standards::kNormalCurves[1].b, standards::kNormalCurves[1].gCompressed,
     "275dd393c2f70d9069c32d6bbf00644a7f3ba9c33e84c",
     "17eca48bbc122abb25f8a67f3dcb64d7f507000bb9107"},
    {191, standards::kNormalCurves[2].b, standards::kNormalCurves[2].gCompressed,
     "2fcfc495d818aba6ceeec6cd28ebbfb057af9609f4b98dfa",
     "434d546ff5885afe6045973fd9712fe879553fd8d96ed3c5"},
    {233, standards::kNormalCurves[3].b, standards::kNormalCurves[3].gCompressed,
     "ac988552bb1421330b9e39dff9781b7ad4ff3e000bdec8aa8c8be8396c",
     "2606843a24fb10cc3b0578bac26a3dd8bdeb8e0bfea77c49bcc802ebaa"},
    {431, standards::kNormalCurves[4].b, standards::kNormalCurves[4].gCompressed,
     "af1512f99f78b6870f0f0540d6375fc35b1c3370019d1eaec5a15ca0fe70c919",
     "6e5b425b2494d7c266451cba4bfe5d6bec9108c898cec1c9ab96305587d412a9f0765ad65bc482409bf818e5f2537edf71bc8415ace8"},
};

} // namespace dstu
