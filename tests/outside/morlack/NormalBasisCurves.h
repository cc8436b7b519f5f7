// The standard curves of degree 173, 179, 191, 233 and 431 carried over to the type II
// optimal normal basis of their field (bit i = the coordinate of beta^(2^i)) by a field
// isomorphism computed independently of the library (make_normal_basis_curves.py: a root
// of the field polynomial in the field of the normal element's minimal polynomial). The
// curves keep their order n and cofactor; d and q are a private key of dstu4145.json and
// its public key -dP, compressed, in the normal basis. Big-endian hex.
#pragma once

namespace dstu {

struct NormalBasisCurve {
    int m;
    const char* b;
    const char* gCompressed;
    const char* d;
    const char* q;
};

inline constexpr NormalBasisCurve kNormalBasisCurves[] = {
    {173, "1e4760d8a6678702ea89229005dc2f98c9c87ebc2718",
     "17613f27ade42dec0bb66cc429c794386346ec5b33b4",
     "4c974fa63a1ac49a268a30f9100ba5a25a949cbe2a1",
     "4ff404537e9231a8f5a2ab824214a669da45860131e"},
    {179, "1ace9e827c5468dd0cb9793021837e47af27334f4d061",
     "6cda185821d19bf81254f939bf86f5aa613aef6ae5b84",
     "275dd393c2f70d9069c32d6bbf00644a7f3ba9c33e84c",
     "17eca48bbc122abb25f8a67f3dcb64d7f507000bb9107"},
    {191, "172bb9b5ca5c9c70e41f78c785c839aa75dbf4ef222eabf",
     "63bc46807234d682af974ce8d80c3c5b1c265a3c1a7fbb4e",
     "2fcfc495d818aba6ceeec6cd28ebbfb057af9609f4b98dfa",
     "434d546ff5885afe6045973fd9712fe879553fd8d96ed3c5"},
    {233, "62255aa5771803242520edae340e54a9049f0138acf95a3483e002e793",
     "1aeb43f8927e0f1efe27fdfd79b55a94e76dbfc93d48d359a3d49d948e0",
     "ac988552bb1421330b9e39dff9781b7ad4ff3e000bdec8aa8c8be8396c",
     "2606843a24fb10cc3b0578bac26a3dd8bdeb8e0bfea77c49bcc802ebaa"},
    {431, "3d3f3a7c0bf29e99ddb2a60c942040a7e3f06f58987b052d75ad5913d94003808b7bd7b7f2cca4fd2eb068ffd5ec53616e3fb80bd1b",
     "31eb64f2817ec35aa83d305b0bbd38a7aefbfda9ec65330be7726fc13bf3c84203c1b0b91db640a590031a606db1faadc6c58ae6e2d0",
     "af1512f99f78b6870f0f0540d6375fc35b1c3370019d1eaec5a15ca0fe70c919",
     "6e5b425b2494d7c266451cba4bfe5d6bec9108c898cec1c9ab96305587d412a9f0765ad65bc482409bf818e5f2537edf71bc8415ace8"},
};

} // namespace dstu
